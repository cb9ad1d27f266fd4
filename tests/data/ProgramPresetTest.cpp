/*
 * Pins down how a QMXProgramPreset behaves in memory: its default contents, module and cable
 * edits, the position table, macro values, engine states and resets. Tests start from a fresh
 * program given by makeProgram, edit it by slot number and read the effect back through records,
 * counts and positions. Where an edit must be refused, payloadOf taken before and after must
 * match, which covers the whole serialized state at once. Where an edit must survive storage, the
 * payload is fed through readInto to a second program. Expected counts build on the default of 14
 * modules and 12 cables, or on the 3 modules and no cables left by resetToInstrumentKind (1).
 */
#include "ProgramTestSupport.h"

#include "data/chunks/ModuleChunkWords.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
// These are slot numbers, the index that getRecord, addModule and the cable calls take. They are
// not module types; typeCode supplies those.
constexpr int kKeyboard = 0;
constexpr int kOscillator1 = 1;
constexpr int kEnvelope1 = 14;
constexpr int kEnvelope2 = 15;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kBodShift1 = 30;
constexpr int kBodShift2 = 31;
// The first of six neighbouring slots, 32 to 37, that the default program occupies. The tests
// write the other five as plain numbers.
constexpr int kSampleServer1 = 32;
constexpr int kStereoFilter = 40;
constexpr int kSampleOscillator = 41;

// Collects the slots that hold a module. A slot can own a record and still be empty, so a non-null
// record is not enough: the SynthType word must also differ from -1.
std::set<int> occupiedSoundSlots (const QMXProgramPreset& program)
{
    std::set<int> slots;
    for (int slot = 0; slot < QMXProgramPreset::kSoundSlots; ++slot)
    {
        int length = 0;
        const int16_t* record = program.getRecord (slot, length);
        if (record != nullptr && record[ChunkWord::SynthType] != -1)
            slots.insert (slot);
    }
    return slots;
}

// Reads one record word. The fallback -99999 lies outside the int16_t range of -32768 to 32767, so
// a missing word can't be mistaken for a stored one.
int wordOf (QMXProgramPreset& program, int slot, int word)
{
    const int16_t* address = program.getRecordWordPointer (slot, word);
    return address != nullptr ? *address : -99999;
}

std::unique_ptr<QMXProgramPreset> makeProgram()
{
    return std::make_unique<QMXProgramPreset>();
}
} // namespace

//==============================================================================
TEST (QMXProgramPreset, ConstructionGivesTheDefaultSampleProgram)
{
    auto program = makeProgram();

    EXPECT_EQ (program->getVersion(), 5);
    EXPECT_EQ (program->getProgramIndex(), 0);
    EXPECT_EQ (program->getModuleCount(), 14);
    // The 14 modules are the Keyboard, the SampleOscillator, six in slots 32 to 37, and two each
    // of envelopes, BodShifts and Vcas.
    const std::set<int> expected { kKeyboard, kSampleOscillator, 32, 33, 34, 35, 36, 37,
                                   kEnvelope1, kEnvelope2, kBodShift1, kBodShift2, kVca1, kVca2 };
    EXPECT_EQ (occupiedSoundSlots (*program), expected);
    EXPECT_EQ (program->getConnectionCount(), 12);
    EXPECT_EQ (program->getConnectionManager().getNumConnections(), 12);
    // Six fewer than the modules: the ones in slots 32 to 37 have no position entry.
    EXPECT_EQ (program->getPositionCount(), 8);

    int x = 0, y = 0;
    program->getModulePosition (kEnvelope2, x, y);
    EXPECT_EQ (x, 400);
    EXPECT_EQ (y, 600);

    const float full = 1.0f;
    // One row per macro, one column per target. Values are record words divided by 16256, so 16256
    // reads as 1.0 and 812 as about 0.05.
    const float expectedValues[6][2] = { { 0.5f, 0.0f }, { 0.0f, 0.0f }, { full, full },
                                         { 0.0f, 0.0f }, { 812.0f / 16256.0f, 812.0f / 16256.0f }, { full, full } };
    for (int macro = 0; macro < 6; ++macro)
    {
        EXPECT_FLOAT_EQ (program->getMacroTargetValue (macro, 0), expectedValues[macro][0]) << "macro " << macro;
        // Macros 0 and 1 are compared on their first target only; the second column of their rows
        // is filler.
        if (macro >= 2)
        {
            EXPECT_FLOAT_EQ (program->getMacroTargetValue (macro, 1), expectedValues[macro][1]) << "macro " << macro;
        }
    }

    EXPECT_EQ (program->findEnvelopeDrivenVca(), 0);
    EXPECT_EQ (wordOf (*program, 46, ProgramHeaderWord::PlayMode), 5);
    EXPECT_EQ (wordOf (*program, 46, ProgramHeaderWord::Polyphony), 8);
}

TEST (QMXProgramPreset, RecordsSitAtFixedPlacesAndSlotsWithoutRecordAnswerNull)
{
    auto program = makeProgram();
    // Starts at -1 so that the 40 expected below must have been written by getRecord.
    int length = -1;
    const int16_t* first = program->getRecord (0, length);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (length, 40);

    const int16_t* progSpec = program->getRecord (54, length);
    EXPECT_EQ (length, 364);
    // The pointers count 16-bit words, so the difference is doubled to get bytes: 2736 - 728 =
    // 2008 bytes, or 1004 words.
    EXPECT_EQ ((progSpec - first) * 2, 2736 - 728);

    const int16_t* effect2 = program->getInsertEffectRecord (1);
    // Insert effects count from 0, so effect 1 is the record of slot 49, and index 2 is already
    // past the end.
    EXPECT_EQ (effect2, program->getRecord (49, length));
    EXPECT_EQ (program->getInsertEffectRecord (2), nullptr);

    for (int slot : { -1, 50, 53, 55, 76, 77 })
    {
        // Set back to -1 on each pass, so the 0 checked below shows that getRecord clears the
        // length even when it answers null.
        length = -1;
        EXPECT_EQ (program->getRecord (slot, length), nullptr) << slot;
        EXPECT_EQ (length, 0) << slot;
        EXPECT_EQ (program->getRecordWordPointer (slot, 3), nullptr) << slot;
    }
    // Slot 20 does have a record, so this null comes from the word index: a word past the record's
    // end is refused as well as a bad slot.
    EXPECT_EQ (program->getRecordWordPointer (kVca1, 10), nullptr);
    EXPECT_EQ (program->getEngineState (55), nullptr);
    // Slot 53 answered null for its record above, yet it has an engine state. The two lookups are
    // independent, and one can't stand in for the other.
    EXPECT_NE (program->getEngineState (53), nullptr);
}

TEST (QMXProgramPreset, VcaOutputGainIsWrittenToBothVcas)
{
    auto program = makeProgram();
    program->setRecordWord (kVca1, VcaWord::OutGain, 1234);
    EXPECT_EQ (wordOf (*program, kVca1, VcaWord::OutGain), 1234);
    EXPECT_EQ (wordOf (*program, kVca2, VcaWord::OutGain), 1234);

    // Level is the counterpart to OutGain: it belongs to one Vca alone. The old value is kept so
    // the write to the second Vca can be shown not to reach the first.
    const int vca1Level = wordOf (*program, kVca1, VcaWord::Level);
    program->setRecordWord (kVca2, VcaWord::Level, 777);
    EXPECT_EQ (wordOf (*program, kVca2, VcaWord::Level), 777);
    EXPECT_EQ (wordOf (*program, kVca1, VcaWord::Level), vca1Level);
}

TEST (QMXProgramPreset, TwentyFirstModuleIsRefusedAndChangesNothing)
{
    auto program = makeProgram();
    // Fills slots 1 to 6, which are empty in the default program, and so brings the count from 14
    // to the limit of 20.
    for (int slot = kOscillator1; slot < kOscillator1 + 6; ++slot)
        ASSERT_EQ (program->addModule (slot, 0, 100, 100 + slot), 0);
    ASSERT_EQ (program->getModuleCount(), 20);

    // Comparing whole payloads also catches a half-done add, such as a position entry or record
    // words written before the limit is noticed.
    const Bytes before = payloadOf (*program);
    EXPECT_EQ (program->addModule (kOscillator1 + 6, 0, 10, 10), -1);
    EXPECT_EQ (program->getModuleCount(), 20);
    EXPECT_EQ (payloadOf (*program), before);
}

TEST (QMXProgramPreset, AddModuleWritesTheDefaultRecordAndPosition)
{
    auto program = makeProgram();
    // Kind 1 leaves only the Keyboard and the two Vcas, so there is ample room below the 20-module
    // limit and the counts stay easy to follow.
    program->resetToInstrumentKind (1);
    ASSERT_EQ (program->getModuleCount(), 3);

    // The second argument ends up in the SynthType word, while the other words checked here come
    // from the default record for that module.
    ASSERT_EQ (program->addModule (16, 7, 300, 310), 0);    // Envelope 3
    EXPECT_EQ (wordOf (*program, 16, ChunkWord::SynthType), 7);
    EXPECT_EQ (wordOf (*program, 16, EnvelopeWord::NoSustain), 1);
    EXPECT_EQ (wordOf (*program, 16, EnvelopeWord::Decay), 2000);
    int x = 0, y = 0;
    program->getModulePosition (16, x, y);
    EXPECT_EQ (x, 300);
    EXPECT_EQ (y, 310);

    // Without a position, and into slots that hold no module record.
    ASSERT_EQ (program->addModule (kOscillator1, 0, -1, 5), 0);
    // An x of -1 on adding means no position, and the lookup answers -1 for a module without an
    // entry.
    program->getModulePosition (kOscillator1, x, y);
    EXPECT_EQ (x, -1);
    EXPECT_EQ (program->addModule (50, 0, 1, 1), -1);
    EXPECT_EQ (program->addModule (60, 0, 1, 1), -1);

    // Placing a present module again does not count it twice.
    ASSERT_EQ (program->addModule (kOscillator1, 0, -1, -1), 0);
    // 3 modules from the reset plus slots 16 and 1 make 5; the refused slots 50 and 60 and the
    // repeated add contribute nothing.
    EXPECT_EQ (program->getModuleCount(), 5);
}

TEST (QMXProgramPreset, RemovingAModuleTakesItsCablesAndPosition)
{
    auto program = makeProgram();
    ASSERT_EQ (program->getConnectionCount(), 12);

    // Envelope 2: its trigger in, two cables out to the body shifters.
    ASSERT_EQ (program->removeModule (kEnvelope2), 0);
    // 12 cables less the three on this envelope. The program's own count and the connection
    // manager's must agree, so both are checked.
    EXPECT_EQ (program->getConnectionCount(), 9);
    EXPECT_EQ (program->getConnectionManager().getNumConnections(), 9);
    EXPECT_EQ (program->getModuleCount(), 13);
    EXPECT_EQ (wordOf (*program, kEnvelope2, ChunkWord::SynthType), -1);
    // A cable hangs on a module by either end, so both the source and the destination slot of each
    // remaining record are checked.
    for (int i = 0; i < program->getConnectionCount(); ++i)
    {
        EXPECT_NE (connectionSourceSlot (program->getConnectionRecords()[i]), kEnvelope2);
        EXPECT_NE (connectionDestSlot (program->getConnectionRecords()[i]), kEnvelope2);
    }
    int x = 0, y = 0;
    program->getModulePosition (kEnvelope2, x, y);
    EXPECT_EQ (x, -1);
    EXPECT_EQ (y, -1);
    EXPECT_EQ (program->getPositionCount(), 7);
}

TEST (QMXProgramPreset, RemoveModuleOnAnEmptyProgramFails)
{
    auto program = makeProgram();
    program->resetToInstrumentKind (1);
    // These are the three modules kind 1 leaves, so removing them takes the count to 0.
    for (int slot : { kKeyboard, kVca1, kVca2 })
        ASSERT_EQ (program->removeModule (slot), 0);
    ASSERT_EQ (program->getModuleCount(), 0);

    const Bytes before = payloadOf (*program);
    EXPECT_EQ (program->removeModule (kVca1), -1);
    EXPECT_EQ (payloadOf (*program), before);
}

TEST (QMXProgramPreset, PositionsSurviveRemovingAnEarlierModuleAndAddingAnother)
{
    auto program = makeProgram();
    struct Place { int slot, x, y; };
    // The seven default positions other than the SampleOscillator's. With its entry they make up
    // the 8 that the default program holds.
    const Place kept[] = { { kKeyboard, 200, 400 }, { kEnvelope2, 400, 600 }, { kEnvelope1, 600, 400 },
                           { kBodShift1, 600, 200 }, { kBodShift2, 600, 600 }, { kVca1, 800, 200 }, { kVca2, 800, 600 } };

    // SampleOscillator's entry is the second of eight.
    ASSERT_EQ (program->removeModule (kSampleOscillator), 0);
    ASSERT_EQ (program->addModule (kStereoFilter, 0, 900, 450), 0);

    // The payload is read into a second program because an entry could look right in memory and
    // still be stored wrongly, for example if a gap were left in the table.
    auto reread = makeProgram();
    ASSERT_EQ (readInto (*reread, payloadOf (*program)), 0);
    // 8 entries less the removed one plus the added one.
    EXPECT_EQ (reread->getPositionCount(), 8);
    for (auto* p : { program.get(), reread.get() })
    {
        for (const auto& place : kept)
        {
            int x = 0, y = 0;
            p->getModulePosition (place.slot, x, y);
            EXPECT_EQ (x, place.x) << place.slot;
            EXPECT_EQ (y, place.y) << place.slot;
        }
        int x = 0, y = 0;
        p->getModulePosition (kStereoFilter, x, y);
        EXPECT_EQ (x, 900);
        EXPECT_EQ (y, 450);
    }
}

TEST (QMXProgramPreset, PositionTableHoldsTwentyAndUpdatesInPlace)
{
    // The table is cleared first so that the 20 entries come from this test alone. Most of these
    // slots hold no module, so a position does not depend on a present module.
    auto program = makeProgram();
    program->clearModulePositions();
    for (int slot = 0; slot < 20; ++slot)
        program->setModulePosition (slot, slot, -slot);
    ASSERT_EQ (program->getPositionCount(), 20);

    // With 20 entries in the table, a new slot is dropped without an error value. The test sees it
    // only through the unchanged count and the -1 lookup.
    program->setModulePosition (25, 1, 1);
    EXPECT_EQ (program->getPositionCount(), 20);
    int x = 0, y = 0;
    program->getModulePosition (25, x, y);
    EXPECT_EQ (x, -1);

    // Slot 7 already has an entry, so it is overwritten even though the table is full.
    program->setModulePosition (7, 70, 71);
    EXPECT_EQ (program->getPositionCount(), 20);
    program->getModulePosition (7, x, y);
    EXPECT_EQ (x, 70);
    EXPECT_EQ (y, 71);

    // The 20 positions go through a payload and come back whole.
    auto reread = makeProgram();
    const Bytes payload = payloadOf (*program);
    ASSERT_EQ (readInto (*reread, payload), 0);
    EXPECT_EQ (reread->getPositionCount(), 20);
    for (int slot = 0; slot < 20; ++slot)
    {
        reread->getModulePosition (slot, x, y);
        EXPECT_EQ (x, slot == 7 ? 70 : slot);
    }
    // Writing the reread program gives the same bytes, which also covers the y values that the
    // loop above does not compare.
    EXPECT_EQ (payloadOf (*reread), payload);
}

TEST (QMXProgramPreset, CablesTakeTheirSignalKindFromTheSourceOutput)
{
    auto program = makeProgram();
    program->resetToInstrumentKind (1);
    ASSERT_EQ (program->addModule (kOscillator1, 0, -1, -1), 0);
    ASSERT_EQ (program->addModule (kEnvelope1, 0, -1, -1), 0);

    struct Case { int source, output, kind; };
    // The kind is never passed to addConnection; it is derived from source and output together.
    // Output 0 gives 4 on the Keyboard, 1 on the oscillator and 0 on the envelope.
    const Case cases[] = { { kKeyboard, 5, 3 }, { kKeyboard, 6, 4 }, { kKeyboard, 0, 4 },
                           { kOscillator1, 0, 1 }, { kOscillator1, 1, 5 }, { kEnvelope1, 0, 0 }, { kEnvelope1, 1, 4 } };
    int input = 0;
    for (const auto& c : cases)
    {
        const int index = program->addConnection (c.source, c.output, kVca1, input, 16256, 0, 0, 0);
        ASSERT_GE (index, 0);
        EXPECT_EQ (connectionLowField (program->getConnectionRecords()[index]), c.kind) << c.source << ":" << c.output;
        // Inputs cycle through 0 to 3, so the seven cables use 0, 1, 2, 3, 0, 1, 2. Inputs 0 to 2
        // thus take a second cable from a different output.
        input = (input + 1) % 4;
    }
    EXPECT_EQ (program->getConnectionCount(), 7);

    const int flagged = program->addConnection (kKeyboard, 1, kVca2, 2, 100, 9, 1, 1);
    ASSERT_GE (flagged, 0);
    EXPECT_EQ (connectionEnabled (program->getConnectionRecords()[flagged]), 1);
    EXPECT_EQ (connectionMode (program->getConnectionRecords()[flagged]), 1);
    EXPECT_EQ (connectionValue (program->getConnectionRecords()[flagged]), 9);

    // Removal returns the index the cable had, and -1 once no such cable is left.
    EXPECT_EQ (program->removeConnection (kKeyboard, 1, kVca2, 2), flagged);
    EXPECT_EQ (program->removeConnection (kKeyboard, 1, kVca2, 2), -1);
    EXPECT_EQ (program->getConnectionCount(), 7);
}

TEST (QMXProgramPreset, EightyFirstCableIsRefused)
{
    auto program = makeProgram();
    program->resetToInstrumentKind (1);
    // 10 outputs times 8 destinations give 80 different cables. Slots 1 to 8 hold no module after
    // this reset, so a cable does not need a present destination.
    for (int output = 0; output < 10; ++output)
        for (int slot = 1; slot <= 8; ++slot)
            ASSERT_GE (program->addConnection (kKeyboard, output, slot, 0, 16256, 0, 0, 0), 0);
    ASSERT_EQ (program->getConnectionCount(), 80);

    // Slot 9 was not used above, so this cable is no duplicate and the refusal comes from the
    // limit of 80.
    EXPECT_EQ (program->addConnection (kKeyboard, 0, 9, 0, 16256, 0, 0, 0), -1);
    EXPECT_EQ (program->getConnectionCount(), 80);
}

TEST (QMXProgramPreset, ModuleParameterWritesRecordAndStateWithinTheBlock)
{
    auto program = makeProgram();
    ModuleEngineState* vca1 = program->getEngineState (kVca1);
    ModuleEngineState* vca2 = program->getEngineState (kVca2);
    ASSERT_NE (vca1, nullptr);
    // The size is in bytes; dividing by 4 gives the number of 32-bit words, and the last valid
    // index is one less.
    const int vca1Words = getModuleEngineStateSize (typeCode (ModuleType::Vca)) / 4;
    // The two blocks lie back to back, so word vca1Words of the first would be word 0 of the
    // second. The checks on overruns below rest on this.
    ASSERT_EQ (reinterpret_cast<unsigned char*> (vca2) - reinterpret_cast<unsigned char*> (vca1), vca1Words * 4);
    setEngineStateFloat (*vca2, EngineStateWord::FirstValue, 42.0f);

    // Pairs with values by position, and an index of 0 ends the list. Words 5 and vca1Words - 1
    // are written; the 6 after the 0 is not reached.
    const int indices[4] = { 5, vca1Words - 1, 0, 6 };
    const float values[4] = { 0.25f, 0.75f, 9.0f, 9.0f };
    program->setModuleParameter (kVca1, 7, 4000, indices, values);
    EXPECT_EQ (wordOf (*program, kVca1, 7), 4000);
    EXPECT_FLOAT_EQ (engineStateFloat (*vca1, 5), 0.25f);
    EXPECT_FLOAT_EQ (engineStateFloat (*vca1, vca1Words - 1), 0.75f);
    EXPECT_FLOAT_EQ (engineStateFloat (*vca1, 6), 0.0f);     // after the 0 that ends the list

    // An index past the block, or into its header, leaves the neighbours alone.
    const int outside[4] = { vca1Words, 2, 0, 0 };
    program->setModuleParameter (kVca1, 7, 4001, outside, values);
    EXPECT_FLOAT_EQ (engineStateFloat (*vca2, EngineStateWord::FirstValue), 42.0f);
    EXPECT_EQ (engineStateWord (*vca1, EngineStateWord::TypeInstance), 0u);

    // Engine states survive a reload of the program.
    program->loadFromStream (nullptr);
    // Read through the pointer taken before the reload, so the state must also stay at the same
    // address.
    EXPECT_FLOAT_EQ (engineStateFloat (*vca1, 5), 0.25f);
}

TEST (QMXProgramPreset, MacroValuesFollowParametersAndCableAmounts)
{
    auto program = makeProgram();
    program->setRecordWord (kEnvelope2, EnvelopeWord::Decay, 4064);
    // 4064 / 16256 = 0.25. The test refreshes the macro value after changing the record word,
    // before it reads the value.
    program->updateMacroTargetValue (4, 0);
    EXPECT_FLOAT_EQ (program->getMacroTargetValue (4, 0), 0.25f);

    // Macro 3 addresses the amount of Envelope 2 -> BodShift 1 "FM".
    auto& list = program->getConnectionManager();
    // The amount is signed: -8128 / 16256 gives the -0.5 expected below.
    list.setConnectionAmountAt (list.findConnection (kEnvelope2, 0, 0, kBodShift1, 1), -8128);
    program->updateMacroTargetValue (3, 0);
    EXPECT_FLOAT_EQ (program->getMacroTargetValue (3, 0), -0.5f);

    // A target whose module or cable is gone keeps its value.
    program->removeModule (kEnvelope2);
    program->updateMacroTargetValue (3, 0);
    EXPECT_FLOAT_EQ (program->getMacroTargetValue (3, 0), -0.5f);

    // Out of range: nothing read, nothing written.
    EXPECT_FLOAT_EQ (program->getMacroTargetValue (6, 0), 0.0f);
    program->updateMacroTargetValue (0, 4);
    MacroTarget wild = program->getMacroTarget (0, 1);
    wild.type = 1;
    wild.moduleKind = typeCode (ModuleType::Vca);
    // Points the target at a parameter far outside the Vca's record, so the update must leave the
    // value at 0.0.
    wild.paramId = 500;
    program->setMacroTarget (0, 1, wild);
    program->updateMacroTargetValue (0, 1);
    EXPECT_FLOAT_EQ (program->getMacroTargetValue (0, 1), 0.0f);
}

TEST (QMXProgramPreset, PitchMacros)
{
    auto program = makeProgram();
    EXPECT_EQ (program->getPitchMacroKind (0), 2);   // SampleOscillator "pitch_factor"
    EXPECT_EQ (program->getPitchMacroKind (1), 0);

    // Starts from the existing target and changes four fields, so its other fields keep what the
    // default program put there.
    MacroTarget coarse = program->getMacroTarget (1, 0);
    coarse.moduleKind = typeCode (ModuleType::Oscillator);
    coarse.paramId = 10;
    coarse.start = 100;
    coarse.end = 200;
    program->setMacroTarget (1, 0, coarse);
    EXPECT_EQ (program->getPitchMacroKind (1), 1);

    juce::MemoryOutputStream text;
    // Both outputs start at values the call must replace: true becomes false and -1 becomes 1.
    bool notPitch = true;
    int count = -1;
    EXPECT_EQ (program->describePitchMacroRange (1, &text, notPitch, count, true), 1);
    EXPECT_FALSE (notPitch);
    EXPECT_EQ (count, 1);
    // Adjacent literals are joined, so the remark about the range follows 100-200 with no line
    // break between them.
    EXPECT_EQ (text.toString(), juce::String ("\t\tPitch Oscill Coarse  sP0  -> Pitch Range: 100-200"
                                              "Range not default on pitch not in param 0\n"
                                              "\t\t---- Number of pitches: 1\n"));

    // Another target in use for something else: no pitch macro.
    program->setMacroTarget (1, 2, program->getMacroTarget (2, 0));
    // One non-pitch target beside the coarse one is enough to turn the kind from 1 to 0.
    EXPECT_EQ (program->getPitchMacroKind (1), 0);

    juce::MemoryOutputStream macro0;
    EXPECT_EQ (program->describePitchMacroRange (0, &macro0, notPitch, count, true), 1);
    // The range here is the full 0 to 16256 and the count is 0, though the text still reports one
    // pitch. The returned count and the printed number are therefore different things.
    EXPECT_EQ (count, 0);
    EXPECT_EQ (macro0.toString(), juce::String ("\t\tPitch Sample OscP0 sP0  0-16256\n\t\t---- Number of pitches: 1\n"));
}

TEST (QMXProgramPreset, ResetToInstrumentKinds)
{
    auto program = makeProgram();
    program->setProgramIndex (7);

    struct Case { int kind, modules, connections, positions; };
    // Kinds run from the fullest to the smallest, so each reset has to clear what the previous one
    // left. Kind 1 has 4 positions for 3 modules, so the two counts need not match.
    for (const auto& c : { Case { 3, 14, 12, 8 }, Case { 2, 11, 7, 5 }, Case { 1, 3, 0, 4 } })
    {
        // Sets another version first, so the 5 below shows that the reset writes it.
        program->setVersion (3);
        EXPECT_EQ (program->resetToInstrumentKind (c.kind), 0);
        EXPECT_EQ (program->getVersion(), 5);
        EXPECT_EQ (program->getModuleCount(), c.modules) << "kind " << c.kind;
        EXPECT_EQ (program->getConnectionCount(), c.connections) << "kind " << c.kind;
        EXPECT_EQ (program->getPositionCount(), c.positions) << "kind " << c.kind;
    }
    EXPECT_EQ (program->getMacroTarget (0, 0).type, 0);

    EXPECT_EQ (program->resetToSampleProgram (0), 0);
    EXPECT_EQ (program->getModuleCount(), 14);
    // One cable fewer than kind 3 gives, with the same 14 modules.
    EXPECT_EQ (program->getConnectionCount(), 11);
    EXPECT_EQ (program->getMacroTarget (5, 1).target, 7);
    // Start is above end: a macro target may run downwards.
    EXPECT_EQ (program->getMacroTarget (5, 1).start, 16256);
    EXPECT_EQ (program->getMacroTarget (5, 1).end, 0);
    EXPECT_EQ (wordOf (*program, kSampleServer1, 9), 16256);
}

//==============================================================================
TEST (QMXProgramPreset, AlwaysPresentSlotsRefuseRemoval)
{
    constexpr int kProgramHeader = 46, kEffect1 = 48, kEffect2 = 49;
    for (int slot : { kProgramHeader, kEffect1, kEffect2 })
    {
        SCOPED_TRACE (slot);
        auto program = makeProgram();
        const int presentWord = wordOf (*program, slot, ChunkWord::SynthType);
        // Without this check a slot that was empty from the start would also pass as unchanged.
        ASSERT_NE (presentWord, -1);
        const Bytes before = payloadOf (*program);

        EXPECT_EQ (program->removeModule (slot), -1);
        EXPECT_EQ (wordOf (*program, slot, ChunkWord::SynthType), presentWord);
        EXPECT_EQ (program->getModuleCount(), 14);
        EXPECT_EQ (payloadOf (*program), before) << "nothing changed, so nothing comes back on reload";
    }
}

TEST (QMXProgramPreset, RemovingAModuleDropsEveryPositionEntryOfIt)
{
    // A stored table that names the Keyboard three times, the third in the
    // overflow part (entry 21 of 22).
    const int keyboardType = typeCode (ModuleType::Keyboard);
    Words entries;
    auto entry = [&entries] (int slot, int x) {
        // An entry is five words: kind, type, instance, x and y. The y is a constant 7 here, and x
        // tells the entries apart.
        entries.insert (entries.end(), { static_cast<int16_t> (moduleKindOfSlot (slot)), static_cast<int16_t> (moduleTypeOfSlot (slot)),
                                         static_cast<int16_t> (moduleInstanceOfSlot (slot)), static_cast<int16_t> (x), 7 });
    };
    entry (kKeyboard, 1);
    entry (kVca1, 2);
    entry (kKeyboard, 3);
    // 17 entries on top of the three above make 20, so the next two fall into the overflow part.
    for (int slot = 22; slot < 39; ++slot)   // fills the table to 20
        entry (slot, slot);
    entry (kKeyboard, 5);
    entry (kVca2, 6);

    auto program = makeProgram();
    auto fixture = PayloadFixture::parse (payloadOf (*program));
    // Only the position chunk is swapped. The rest is the default program, so the Keyboard is
    // present and can be removed.
    fixture.replace (typeCode (ModuleType::FloatingCoords), chunkOf (1, 1, 0, typeCode (ModuleType::FloatingCoords), entries));
    ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
    // The count covers the table only; the two overflow entries are not included.
    ASSERT_EQ (program->getPositionCount(), 20);

    ASSERT_EQ (program->removeModule (kKeyboard), 0);
    auto reread = makeProgram();
    ASSERT_EQ (readInto (*reread, payloadOf (*program)), 0);
    for (auto* p : { program.get(), reread.get() })
    {
        int x = 0, y = 0;
        p->getModulePosition (kKeyboard, x, y);
        EXPECT_EQ (x, -1);
        EXPECT_EQ (y, -1);
        // 20 less the two Keyboard entries in the table; the third was in the overflow part and
        // never counted.
        EXPECT_EQ (p->getPositionCount(), 18);
        for (int i = 0; i < p->getPositionCount(); ++i)
            EXPECT_NE (p->getPositionEntry (i).type, keyboardType) << i;
        p->getModulePosition (kVca1, x, y);
        EXPECT_EQ (x, 2);
        p->getModulePosition (38, x, y);
        EXPECT_EQ (x, 38) << "the later entries moved down in order";
        // Slot 38 was at index 19, the last of the table, and moves down by the two removed
        // entries to 17.
        EXPECT_EQ (p->getPositionEntry (17).type, moduleTypeOfSlot (38));
    }
    EXPECT_EQ (program->getPositionEntry (18).type, -1) << "the freed entries are empty";
    EXPECT_EQ (program->getOverflowPositionEntry (0).type, -1);
    int x = 0, y = 0;
    // This entry was second in the overflow part. The lookup finds it there although the table now
    // has two free places.
    program->getModulePosition (kVca2, x, y);
    EXPECT_EQ (x, 6) << "another module's overflow entry stays";
}
