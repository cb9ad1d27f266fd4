/*
 * Tests how a program is read from and written to its payload bytes, and to the stream form that
 * puts a count before them. A new program's own payload serves as the well-formed starting point.
 * A test splits it into chunks with PayloadFixture, swaps, adds or damages some, joins them with
 * bytes() and reads the result back. The outcome is checked on the module, cable and position
 * tables and by writing the program out again.
 */
#include "ProgramTestSupport.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
// Type codes of chunks. In the second word of a chunk the code fills the high byte, so 50 appears
// as 0x3200 and 69 as 0x4500 in the checks below.
constexpr int kConnectionsType = 50;
constexpr int kFloatingCoordsType = 69;
constexpr int kProgSpecType = 84;

std::unique_ptr<QMXProgramPreset> makeProgram()
{
    return std::make_unique<QMXProgramPreset>();
}

Words defaultRecord (ModuleType type, int instance, int level, int synthType)
{
    // The vector gets the record length of the type first, as the writer fills memory that must
    // already be there. synthType goes in last, so it replaces what the default writer left in
    // that word.
    Words record (static_cast<size_t> (getModuleRecordLength (typeCode (type))));
    writeDefaultModuleRecord (typeCode (type), record.data(), record.size(), instance, level);
    record[ChunkWord::SynthType] = static_cast<int16_t> (synthType);
    return record;
}

/** Stored cable words from (level, type, instance) pairs. */
Words storedCable (int srcType, int srcInstance, int srcPort, int dstType, int dstInstance, int dstInput, int amount,
                   int srcLevel = 0, int dstLevel = 0)
{
    // Eight words make a cable: level, type with instance, and port for the source, the same three
    // for the destination, then the amount and a zero. Code that walks through a cable chunk
    // therefore moves on by 8.
    return { chunkWord (0, srcLevel), chunkWord (srcType, srcInstance), chunkWord (srcPort, modulePortKind (srcType, srcPort)),
             chunkWord (0, dstLevel), chunkWord (dstType, dstInstance), chunkWord (dstInput, 0),
             static_cast<int16_t> (amount), 0 };
}

Words connectionsChunk (const std::vector<Words>& cables)
{
    // The cables are joined in the order given, without sorting, so a test can hand the reader
    // cables that are not in key order.
    Words data;
    for (const auto& cable : cables)
        data.insert (data.end(), cable.begin(), cable.end());
    return chunkOf (1, 1, 0, kConnectionsType, data);
}

Words positionsChunk (int entries)
{
    // An entry has five words. The coordinates are made from the slot, so a mix-up shows: slot 24
    // must come back as x 240 and y 480.
    Words data;
    for (int slot = 0; slot < entries; ++slot)
    {
        data.push_back (static_cast<int16_t> (moduleKindOfSlot (slot)));
        data.push_back (static_cast<int16_t> (moduleTypeOfSlot (slot)));
        data.push_back (static_cast<int16_t> (moduleInstanceOfSlot (slot)));
        data.push_back (static_cast<int16_t> (10 * slot));
        data.push_back (static_cast<int16_t> (20 * slot));
    }
    return chunkOf (1, 1, 0, kFloatingCoordsType, data);
}

int destInputOfFirstCableInto (const QMXProgramPreset& program, int destSlot)
{
    // First means first in the program's table, not in the chunk it was read from. The result is
    // -1 if no cable leads to the slot.
    for (int i = 0; i < program.getConnectionCount(); ++i)
        if (connectionDestSlot (program.getConnectionRecords()[i]) == destSlot)
            return connectionDestInput (program.getConnectionRecords()[i]);
    return -1;
}

bool keysAscending (const QMXProgramPreset& program)
{
    // Equal neighbours fail too, so the order has to be strict. A table with no cable or one cable
    // passes.
    for (int i = 1; i < program.getConnectionCount(); ++i)
        if (connectionKey (program.getConnectionRecords()[i - 1]) >= connectionKey (program.getConnectionRecords()[i]))
            return false;
    return true;
}

/** The stream form: int32 count (little-endian), then bytes. */
void appendCounted (Bytes& stream, int32_t count, const Bytes& bytes)
{
    // The count is written as given and need not match the bytes, which lets a test build streams
    // whose count is wrong. It is made unsigned before shifting, so -1 becomes four bytes of 0xFF.
    for (int i = 0; i < 4; ++i)
        stream.push_back (static_cast<uint8_t> (static_cast<uint32_t> (count) >> (8 * i)));
    stream.insert (stream.end(), bytes.begin(), bytes.end());
}
} // namespace

//==============================================================================
TEST (ProgramPayload, DefaultProgramsHaveTheirSizesAndRoundTripByteForByte)
{
    struct Case { int kind, option, modules, connections; size_t bytes; };
    // A cable costs eight words, or 16 bytes. Both pairs of one kind show it: 11 and 12 cables
    // differ as 1617 and 1633 bytes, 6 and 7 cables as 1419 and 1435.
    const Case cases[] = { { 3, 1, 14, 12, 1633 }, { 3, 0, 14, 11, 1617 }, { 2, 0, 11, 6, 1419 },
                           { 2, 1, 11, 7, 1435 }, { 1, 1, 3, 0, 1123 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " option " << c.option);
        auto first = makeProgram();
        const Bytes built = builtDefault (*first, c.kind, c.option);
        EXPECT_EQ (built.size(), c.bytes);

        ASSERT_EQ (readInto (*first, built), 0);
        EXPECT_EQ (first->getModuleCount(), c.modules);
        EXPECT_EQ (first->getConnectionCount(), c.connections);
        EXPECT_TRUE (keysAscending (*first));
        const Bytes written = payloadOf (*first);
        EXPECT_EQ (written.size(), c.bytes);
        EXPECT_EQ (static_cast<size_t> (getProgramPayloadSize (*first)), c.bytes);

        // A second, fresh program reads what the first one wrote and has to write the same bytes,
        // so nothing left over in the first can hide a loss.
        auto second = makeProgram();
        ASSERT_EQ (readInto (*second, written), 0);
        EXPECT_EQ (payloadOf (*second), written);
    }
}

TEST (ProgramPayload, WrittenDefaultHoldsChunksInSlotOrder)
{
    auto program = makeProgram();
    const Bytes payload = payloadOf (*program);
    ASSERT_EQ (payload.size(), 1633u);
    EXPECT_EQ (std::memcmp (payload.data(), "PGM QMX\0", 8), 0);
    EXPECT_EQ (payload[8], 5);

    const auto fixture = PayloadFixture::parse (payload);
    std::vector<int> slots;
    for (const auto& chunk : fixture.chunks)
        slots.push_back (moduleSlotOf (PayloadFixture::levelOf (chunk), PayloadFixture::typeOf (chunk),
                                       PayloadFixture::instanceOf (chunk)));
    // The fourteen slots up to 41 are the modules of the default program, the six from 46 on are
    // not counted as modules. Positions in this list serve as chunk indexes below: 14 is slot 46,
    // the ProgramHeader, 17 is slot 50, the cables, and 18 is slot 53, the positions.
    const std::vector<int> expected { 0, 14, 15, 20, 21, 30, 31, 32, 33, 34, 35, 36, 37, 41, 46, 48, 49, 50, 53, 54 };
    EXPECT_EQ (slots, expected);

    // The ProgramHeader is the program's own, with play mode 5 and 8 voices.
    const Words& header = fixture.chunks[14];
    EXPECT_EQ (header[ProgramHeaderWord::PlayMode], 5);
    EXPECT_EQ (header[ProgramHeaderWord::Polyphony], 8);

    // Cables as stored: (level, type, instance) ends, in key order.
    const Words& cables = fixture.chunks[17];
    ASSERT_EQ (cables.size(), 3u + 12 * 8);
    EXPECT_EQ (cables[0], 0x0101);
    EXPECT_EQ (cables[1], 0x3200);
    // Starting from 0 with a strict comparison also rules out a first cable whose key is 0.
    uint32_t previous = 0;
    for (int i = 0; i < 12; ++i)
    {
        Connection c {};
        // The offset counts words: three header words, then eight for each cable before this one.
        // The last of the twelve starts at word 91.
        ASSERT_TRUE (decodeConnection (c, StoredWords (cables.data(), cables.size()), 3 + 8 * static_cast<size_t> (i)));
        EXPECT_GT (connectionKey (c), previous);
        previous = connectionKey (c);
    }
    // The first cable in key order: Keyboard "TRIG" into Envelope 1 "TRIG".
    EXPECT_EQ (cables[3], chunkWord (0, 0));
    EXPECT_EQ (cables[4], chunkWord (2, 0));
    EXPECT_EQ (cables[5], chunkWord (0, 4));
    EXPECT_EQ (cables[7], chunkWord (6, 0));
    EXPECT_EQ (cables[9], 16256);

    const Words& positions = fixture.chunks[18];
    EXPECT_EQ (positions[0], 0x0101);
    EXPECT_EQ (positions[1], 0x4500);
    // The length word counts words and includes the header: 3 plus 8 entries of 5 words makes 43.
    EXPECT_EQ (positions[2], 3 + 5 * 8);
}

TEST (ProgramPayload, TwentyFivePositionsFillTableAndOverflow)
{
    auto program = makeProgram();
    auto fixture = PayloadFixture::parse (payloadOf (*program));
    fixture.replace (kFloatingCoordsType, positionsChunk (25));

    ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
    // The table ends at 20 entries and the other five go to the overflow. getModulePosition looks
    // in both, so the loop below finds slots 0 to 24 alike.
    EXPECT_EQ (program->getPositionCount(), 20);
    for (int slot = 0; slot < 25; ++slot)
    {
        int x = 0, y = 0;
        program->getModulePosition (slot, x, y);
        EXPECT_EQ (x, 10 * slot) << slot;
        EXPECT_EQ (y, 20 * slot) << slot;
    }
    // The overflow counts from 0 again: slot 24 is its entry 4. Entry 5 is unused, which a type of
    // -1 marks.
    EXPECT_EQ (program->getOverflowPositionEntry (4).type, moduleTypeOfSlot (24));
    EXPECT_EQ (program->getOverflowPositionEntry (5).type, -1);

    // Only the table is written again.
    auto rewritten = PayloadFixture::parse (payloadOf (*program));
    const Words* positions = rewritten.find (kFloatingCoordsType);
    ASSERT_NE (positions, nullptr);
    EXPECT_EQ (*positions, positionsChunk (20));

    // Forty-five entries: 20 + 20 taken, the rest skipped.
    fixture.replace (kFloatingCoordsType, positionsChunk (45));
    ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
    int x = 0, y = 0;
    program->getModulePosition (39, x, y);
    EXPECT_EQ (x, 390);
    // A slot without an entry answers -1. Slot 40 is the first beyond the 40 places that table and
    // overflow have together.
    program->getModulePosition (40, x, y);
    EXPECT_EQ (x, -1);
}

TEST (ProgramPayload, VersionOneMovesStereoFilterInputThreeToFour)
{
    auto source = makeProgram();
    // The default program has no module in slot 40, so it has to be added before cables can lead
    // there.
    ASSERT_EQ (source->addModule (40, 0, -1, -1), 0);
    // Two cables into StereoFilter: input 3 and input 4 from another source.
    ASSERT_GE (source->addConnection (41, 0, 40, 3, 1000, 0, 0, 0), 0);
    ASSERT_GE (source->addConnection (0, 1, 40, 4, 2000, 0, 0, 0), 0);
    const Bytes payload = payloadOf (*source);

    struct Case { int version; int input; };
    // Versions 0 and 1 must come out with input 4, versions 2 and 5 with input 3 as stored. 2 is
    // the first version that is left alone.
    for (const auto& c : { Case { 0, 4 }, Case { 1, 4 }, Case { 2, 3 }, Case { 5, 3 } })
    {
        auto fixture = PayloadFixture::parse (payload);
        // Just the version is changed. The chunks stay as the present writer made them, so a
        // difference in the result comes from the version alone.
        fixture.version = c.version;
        auto program = makeProgram();
        ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
        EXPECT_EQ (program->getVersion(), c.version);
        EXPECT_EQ (destInputOfFirstCableInto (*program, 40), c.input) << "version " << c.version;
        EXPECT_EQ (program->getConnectionCount(), 14);
        EXPECT_TRUE (keysAscending (*program));

        // The cable stored with input 4 would satisfy a search by input alone. Looking for source
        // slot 41 and checking the amount 1000 makes sure that the moved cable is the one found.
        const int moved = program->getConnectionManager().findConnection (41, 0, 0, 40, c.input);
        ASSERT_GE (moved, 0);
        EXPECT_EQ (connectionAmount (program->getConnectionRecords()[moved]), 1000);
    }
}

TEST (ProgramPayload, KitLevelAndUnknownChunksLeaveTheProgramAlone)
{
    auto program = makeProgram();
    const Bytes plain = payloadOf (*program);

    auto fixture = PayloadFixture::parse (plain);
    auto& chunks = fixture.chunks;
    // These two go in among the known chunks and not behind them, so the reader has to step over
    // them and still find what follows. The level 2 passed here is what makes a record belong to
    // the kit.
    chunks.insert (chunks.begin() + 3, defaultRecord (ModuleType::GlobalKernelSettings, 0, 2, 0));
    chunks.insert (chunks.begin() + 1, defaultRecord (ModuleType::Effect, 2, 2, 1));
    chunks.push_back (defaultRecord (ModuleType::Mixer20, 0, 2, 0));
    chunks.push_back (chunkOf (0, 1, 0, typeCode (ModuleType::Scratcher), { 1, 2, 3 }));       // no record
    chunks.push_back (chunkOf (0, 3, 9, typeCode (ModuleType::Oscillator), Words (20, 5)));     // no tenth oscillator
    chunks.push_back (chunkOf (3, 1, 0, typeCode (ModuleType::Bypass), Words (4, 0)));          // a held unit alone

    auto reread = makeProgram();
    ASSERT_EQ (readInto (*reread, fixture.bytes()), 0);
    // Comparing the written bytes covers modules, cables, positions and settings at once, so an
    // effect on one of them would show.
    EXPECT_EQ (payloadOf (*reread), plain);
}

TEST (ProgramPayload, SampleLayerMacroMovesToEnvelopeDecayAndRelease)
{
    auto source = makeProgram();
    source->setProgramIndex (4);
    MacroTarget layers = source->getMacroTarget (1, 0);
    layers.moduleKind = typeCode (ModuleType::SampleServerSettings);
    // Parameter 9 and precision 7 are set by hand, so that the checks can tell what the move
    // replaces from what it carries over.
    layers.paramId = 9;
    layers.precision = 7;
    source->setMacroTarget (1, 0, layers);
    MacroTarget second = source->getMacroTarget (1, 1);
    second.mode = 1;
    source->setMacroTarget (1, 1, second);
    const Bytes payload = payloadOf (*source);

    auto program = makeProgram();
    // The reader has index 9 while the payload was written by a program with index 4. The checks
    // below expect 9, so the target follows the program that reads and not the stored number.
    program->setProgramIndex (9);
    ASSERT_EQ (readInto (*program, payload), 0);
    for (int target = 0; target < 2; ++target)
    {
        const MacroTarget t = program->getMacroTarget (1, target);
        EXPECT_EQ (t.type, 1);
        EXPECT_EQ (t.target, 9);
        EXPECT_EQ (t.moduleLevel, 0);
        EXPECT_EQ (t.moduleKind, typeCode (ModuleType::Envelope));
        EXPECT_EQ (t.moduleInst, 0);
        EXPECT_EQ (t.paramId, target == 0 ? 9 : 10);
        EXPECT_EQ (t.start, 2032);
        EXPECT_EQ (t.end, 16256);
    }
    // The move changes where the target points and its range, but fields such as precision and
    // mode have to survive it.
    EXPECT_EQ (program->getMacroTarget (1, 0).precision, 7);
    EXPECT_EQ (program->getMacroTarget (1, 1).mode, 1);
    EXPECT_FLOAT_EQ (program->getMacroTargetValue (1, 0), 1.0f);

    // An empty macro 1 is filled the same way while SampleServerSettings 1 is present ...
    auto emptied = PayloadFixture::parse (payload);
    // A reference into the fixture: resetting the target here changes the bytes that are joined
    // and read below, not a program.
    Words& progSpec = emptied.at (kProgSpecType);
    resetMacroTarget (progSpec.data() + macroTargetWordIndex (1, 0));
    ASSERT_EQ (readInto (*program, emptied.bytes()), 0);
    EXPECT_EQ (program->getMacroTarget (1, 0).moduleKind, typeCode (ModuleType::Envelope));

    // ... but not without it, nor when macro 1 addresses something else.
    program->resetToInstrumentKind (1);
    EXPECT_EQ (program->getMacroTarget (1, 0).type, 0);
    auto fresh = makeProgram();
    EXPECT_EQ (fresh->getMacroTarget (1, 0).paramId, 8);
}

TEST (ProgramPayload, OlderModuleChunksAreConvertedAndTheHeaderIsNotTaken)
{
    auto program = makeProgram();
    auto fixture = PayloadFixture::parse (payloadOf (*program));

    // Envelope 1 of version 1 (records up to word 15), attack slope 500.
    Words oldEnvelope (13, 0);
    // chunkOf adds the three header words itself, so word 12 of the record is index 9 here. With
    // 13 data words the record ends at word 15.
    oldEnvelope[12 - 3] = 500;
    fixture.at (typeCode (ModuleType::Envelope), 0) = chunkOf (0, 1, 0, typeCode (ModuleType::Envelope), oldEnvelope);
    // A stored ProgramHeader with other settings.
    Words header = defaultRecord (ModuleType::ProgramHeader, 0, 1, 0);
    // Both values differ from the program's own 8 voices and play mode 5, so taking over the
    // stored header would show in either one.
    header[ProgramHeaderWord::Polyphony] = 3;
    header[ProgramHeaderWord::PlayMode] = 1;
    fixture.at (typeCode (ModuleType::ProgramHeader)) = header;
    // A Filter chunk of an old version without a rule keeps the default.
    fixture.chunks.push_back (chunkOf (0, 1, 0, typeCode (ModuleType::Filter), Words (10, 1)));

    ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
    int length = 0;
    const int16_t* envelope = program->getRecord (14, length);
    EXPECT_EQ (chunkVersion (envelope), 4);
    // The old record gives a single slope, and both newer fields take their 500 from it. The
    // length word shows that the record has also grown to the present 20 words.
    EXPECT_EQ (envelope[EnvelopeWord::ReleaseSlope], 500);
    EXPECT_EQ (envelope[EnvelopeWord::DecaySlope], 500);
    EXPECT_EQ (envelope[ChunkWord::Length], 20);

    const int16_t* kept = program->getRecord (46, length);
    EXPECT_EQ (kept[ProgramHeaderWord::PlayMode], 5);
    EXPECT_EQ (kept[ProgramHeaderWord::Polyphony], 8);

    const int16_t* filter = program->getRecord (10, length);
    EXPECT_EQ (filter[ChunkWord::SynthType], -1);
    // Had the words of the old chunk been copied, there would be a 1 here.
    EXPECT_EQ (filter[7], 16256);
}

TEST (ProgramPayload, WrongMagicReadsNothing)
{
    auto program = makeProgram();
    const Bytes before = payloadOf (*program);
    Bytes bad = before;
    bad[6] = 'Y';
    // The block is exactly as long as the data, so there are no spare bytes behind it for a wrong
    // read to land in.
    ExactBuffer exact (bad);
    EXPECT_EQ (readProgram (*program, exact.data.get(), exact.size), -1);
    EXPECT_EQ (payloadOf (*program), before);
    EXPECT_EQ (readProgram (*program, nullptr, 100), -1);
    // Eight bytes hold the magic but not the version byte after it, one short of the nine that a
    // payload needs at least.
    EXPECT_EQ (readProgram (*program, exact.data.get(), 8), -1);
}

TEST (ProgramPayload, LargestPayloadFitsItsBound)
{
    // Every sound slot, every infrastructure record, 80 cables, 20 positions.
    PayloadFixture fixture;
    for (int slot = 0; slot < 55; ++slot)
    {
        // These two slots are the cables and the positions. Their length depends on their content,
        // so they get chunks of their own below.
        if (slot == 50 || slot == 53)
            continue;
        fixture.chunks.push_back (defaultRecord (static_cast<ModuleType> (moduleTypeOfSlot (slot)),
                                                 moduleInstanceOfSlot (slot), moduleKindOfSlot (slot), 0));
    }
    std::vector<Words> cables;
    // Ten ports times nine oscillators make 90 different cables, ten more than the 80 the program
    // may hold, so the table is filled to its limit.
    for (int port = 0; port < 10; ++port)
        for (int oscillator = 0; oscillator < 9; ++oscillator)
            cables.push_back (storedCable (2, 0, port, 3, oscillator, 0, 16256));
    ASSERT_EQ (cables.size(), 90u);
    fixture.chunks.push_back (connectionsChunk (cables));
    fixture.chunks.push_back (positionsChunk (20));

    auto program = makeProgram();
    ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
    EXPECT_EQ (program->getModuleCount(), 45);
    EXPECT_EQ (program->getConnectionCount(), 80);
    EXPECT_EQ (getProgramPayloadSize (*program), 4035);

    // Exactly the bound, and one byte less is refused without a write.
    auto exact = std::make_unique<uint8_t[]> (ProgramPayload::kMaxBytes);
    // The two calls together pin kMaxBytes to 4035: the largest program fits into it and no longer
    // fits into one byte less.
    EXPECT_EQ (writeProgram (*program, exact.get(), ProgramPayload::kMaxBytes), 4035);
    auto shortBuffer = std::make_unique<uint8_t[]> (ProgramPayload::kMaxBytes - 1);
    EXPECT_EQ (writeProgram (*program, shortBuffer.get(), ProgramPayload::kMaxBytes - 1), -1);
}

TEST (ProgramPayload, CablesNamingNoSlotAreDroppedAndSubOutputsFolded)
{
    auto program = makeProgram();
    auto fixture = PayloadFixture::parse (payloadOf (*program));
    Words sub = storedCable (2, 0, 1, 7, 0, 2, 100);
    // storedCable puts the destination input in the high half of this word and 0 in the low half.
    // The low half is replaced here, and the input stays 2.
    sub[5] = chunkWord (2, 3);    // source sub-output 3
    fixture.replace (kConnectionsType, connectionsChunk ({ storedCable (2, 0, 0, 6, 0, 0, 16256),
                                                           storedCable (2, 0, 0, 3, 12, 0, 16256),    // no Oscillator 13
                                                           storedCable (2, 0, 0, 6, 0, 0, 5, 0, 2),  // kit-level Envelope
                                                           sub }));
    ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
    // Two of the four cables drop out: instance 12 names no Oscillator slot, and level 2 names no
    // slot of this program.
    EXPECT_EQ (program->getConnectionCount(), 2);
    // The cable is found with sub-output 0 though 3 was stored, with its source port 1 and its
    // input 2 kept.
    EXPECT_GE (program->getConnectionManager().findConnection (0, 1, 0, 20, 2), 0);
}

TEST (ProgramPayload, DamagedPayloadsNeverReadPastTheirEnd)
{
    auto program = makeProgram();
    const Bytes payload = payloadOf (*program);

    // Every truncation, each in a block of exactly its size.
    for (size_t length = 0; length <= payload.size(); ++length)
    {
        const Bytes prefix (payload.begin(), payload.begin() + static_cast<std::ptrdiff_t> (length));
        const int result = readInto (*program, prefix);
        // Nine bytes, the magic and the version, are enough for success. A cut further on, even in
        // the middle of a chunk, ends the run but is no error.
        EXPECT_EQ (result, length < 9 ? -1 : 0) << length;
        EXPECT_LE (getProgramPayloadSize (*program), 4035);
    }

    // Length words below the header, zero and beyond the data end the run.
    for (int16_t lengthWord : { int16_t { 0 }, int16_t { 2 }, int16_t { -1 }, int16_t { 30000 } })
    {
        auto fixture = PayloadFixture::parse (payload);
        fixture.chunks[3][ChunkWord::Length] = lengthWord;
        ASSERT_EQ (readInto (*program, fixture.bytes()), 0);
        EXPECT_EQ (program->getModuleCount(), 3) << lengthWord;   // Keyboard and the two envelopes
        // The cable chunk has index 17 and lies behind the damaged one at index 3, so it is not
        // reached. Cables from the reads before must not remain either.
        EXPECT_EQ (program->getConnectionCount(), 0);
    }

    // Random damage.
    std::mt19937 random (1234);
    for (int round = 0; round < 2000; ++round)
    {
        Bytes damaged = payload;
        const int flips = 1 + static_cast<int> (random() % 8);
        // Damage starts at byte 9. Magic and version stay whole, and that is why a result of 0 can
        // be demanded in each round.
        for (int i = 0; i < flips; ++i)
            damaged[9 + random() % (damaged.size() - 9)] = static_cast<uint8_t> (random());
        // The remainder runs from 0 to the size minus 9, so the new length lies between 9, the
        // header alone, and the full size. For 1633 bytes that is 9 to 1633.
        damaged.resize (9 + random() % (damaged.size() - 8));
        EXPECT_EQ (readInto (*program, damaged), 0);
        EXPECT_LE (getProgramPayloadSize (*program), 4035);
        EXPECT_LE (program->getConnectionCount(), 80);
        EXPECT_LE (program->getPositionCount(), 20);
    }
}

//==============================================================================
TEST (ProgramPayload, StreamFormRoundTripsSeveralPrograms)
{
    auto first = makeProgram();
    auto second = makeProgram();
    second->resetToInstrumentKind (2);
    auto third = makeProgram();
    third->resetToInstrumentKind (1);

    juce::MemoryOutputStream out;
    for (auto* p : { first.get(), second.get(), third.get() })
        ASSERT_TRUE (p->writeToStream (out));
    // Three counts of four bytes and three payloads make 4203 bytes.
    EXPECT_EQ (out.getDataSize(), 3 * 4 + 1633u + 1435u + 1123u);

    const Bytes stream (static_cast<const uint8_t*> (out.getData()), static_cast<const uint8_t*> (out.getData()) + out.getDataSize());
    ExactBuffer exact (stream);
    // With false the stream makes no copy and reads from the block in exact, which therefore has
    // to outlive it.
    juce::MemoryInputStream in (exact.data.get(), exact.size, false);
    for (auto* p : { first.get(), second.get(), third.get() })
    {
        // A load must stop where its own count ends, otherwise the next one would start inside a
        // payload instead of at a count.
        auto reader = makeProgram();
        ASSERT_EQ (reader->loadFromStream (&in), 0);
        EXPECT_EQ (payloadOf (*reader), payloadOf (*p));
    }
    EXPECT_TRUE (in.isExhausted());
}

TEST (ProgramPayload, StreamCountsThatLieStayInsideTheData)
{
    auto program = makeProgram();
    const Bytes payload = payloadOf (*program);
    auto other = makeProgram();
    other->resetToInstrumentKind (1);
    const Bytes next = payloadOf (*other);

    struct Case
    {
        const char* name;
        int32_t count;
        size_t bytesPresent;     // of the payload (then padding) after the count
        int result;
        bool nextFollows;        // a second, well-formed program follows
    };
    const size_t all = payload.size();
    // Where another program follows, the reader has to use up just the bytes the count speaks for,
    // even if it cannot use them. A count of zero or less speaks for none, so the next program
    // starts directly after those four bytes. Counts beyond the 4035 bytes a program can need
    // still load, with the rest skipped.
    const Case cases[] = {
        { "minus one", -1, 0, -1, true },
        { "most negative", INT32_MIN, 0, -1, true },
        { "zero", 0, 0, -1, true },
        { "over-long", 5000, 5000, 0, true },
        { "far over-long", 100000, 100000, 0, true },
        { "longer than payload, within the bound", static_cast<int32_t> (all + 40), all + 40, 0, true },
        { "truncated", static_cast<int32_t> (all), 100, 0, false },
        { "truncated inside the header", static_cast<int32_t> (all), 5, -1, false },
        { "over-long and truncated", 1000000, all, 0, false },
        { "huge and empty", INT32_MAX, 0, -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bytes body (c.bytesPresent, 0xEE);
        // Copies what fits and leaves 0xEE behind it. A body of 5000 bytes is the payload of 1633
        // and then 3367 bytes of padding, which must not change the program that is read.
        std::copy_n (payload.begin(), std::min (c.bytesPresent, payload.size()), body.begin());

        Bytes stream;
        appendCounted (stream, c.count, {});
        stream.insert (stream.end(), body.begin(), body.end());
        if (c.nextFollows)
            appendCounted (stream, static_cast<int32_t> (next.size()), next);

        ExactBuffer exact (stream);
        juce::MemoryInputStream in (exact.data.get(), exact.size, false);
        auto reader = makeProgram();
        EXPECT_EQ (reader->loadFromStream (&in), c.result);
        // A shortened body may load with result 0 as well, but it cannot give the same program, so
        // the bytes are compared just where the payload was whole.
        if (c.result == 0 && c.bytesPresent >= all)
        {
            EXPECT_EQ (payloadOf (*reader), payload);
        }

        if (c.nextFollows)
        {
            auto following = makeProgram();
            ASSERT_EQ (following->loadFromStream (&in), 0);
            EXPECT_EQ (payloadOf (*following), next);
            EXPECT_TRUE (in.isExhausted());
        }
        else
        {
            EXPECT_TRUE (in.isExhausted());
            auto after = makeProgram();
            // A stream at its end is an error, unlike a null stream, which loads the default
            // program.
            EXPECT_EQ (after->loadFromStream (&in), -1);
        }
    }
}

TEST (ProgramPayload, LoadWithoutStreamIsTheConstructionDefault)
{
    auto program = makeProgram();
    program->setProgramIndex (3);
    // The program is first moved away from the default, so the counts below can come from nothing
    // but the load.
    program->resetToInstrumentKind (1);
    ASSERT_EQ (program->loadFromStream (nullptr), 0);
    EXPECT_EQ (program->getModuleCount(), 14);
    EXPECT_EQ (program->getConnectionCount(), 12);
    // The program index outlives the load, and the macro target is set to it again.
    EXPECT_EQ (program->getMacroTarget (0, 0).target, 3);

    auto fresh = makeProgram();
    fresh->setProgramIndex (3);
    fresh->loadFromStream (nullptr);
    EXPECT_EQ (payloadOf (*program), payloadOf (*fresh));
}

//==============================================================================
TEST (ProgramPayload, CablesWithOneIdentityKeepTheirStoredOrderAcrossLoads)
{
    // Macro 3 target 0 of the default reads the amount of Envelope 2 -> BodShift 1 "FM".
    constexpr int kEnvelope2 = 15, kBodShift1 = 30, kFmInput = 1;
    const int envelope = typeCode (ModuleType::Envelope), bodShift = typeCode (ModuleType::BodShift);
    // The twins agree in source, port, destination and input. Their amounts are the one thing that
    // tells them apart and so reveals their order.
    const int amounts[] = { 100, 200, 300, 400, 500 };

    auto program = makeProgram();
    auto fixture = PayloadFixture::parse (payloadOf (*program));
    std::vector<Words> cables;
    for (int i = 0; i < 5; ++i)
    {
        // Other cables between the twins, so that an unstable sort has room to move them.
        cables.push_back (storedCable (envelope, 0, 0, typeCode (ModuleType::Vca), i % 2, 1, 16256));
        cables.push_back (storedCable (envelope, 1, 0, bodShift, 0, kFmInput, amounts[i]));
        cables.push_back (storedCable (typeCode (ModuleType::Keyboard), 0, 0, envelope, i % 2, 0, 16256));
    }
    fixture.replace (kConnectionsType, connectionsChunk (cables));

    // Gives the amounts in table order, with the cables in between left out, so a swapped pair
    // shows as a changed list.
    auto twinAmounts = [&] (const QMXProgramPreset& p) {
        std::vector<int> out;
        for (int i = 0; i < p.getConnectionCount(); ++i)
        {
            const Connection& c = p.getConnectionRecords()[i];
            if (connectionSourceSlot (c) == kEnvelope2 && connectionDestSlot (c) == kBodShift1)
                out.push_back (connectionAmount (c));
        }
        return out;
    };

    Bytes payload = fixture.bytes();
    // The same program is loaded again and again, so the order has to hold for the unsorted cables
    // of the fixture as well as for the sorted ones it writes itself.
    for (int load = 0; load < 6; ++load)
    {
        SCOPED_TRACE (load);
        ASSERT_EQ (readInto (*program, payload), 0);
        EXPECT_EQ (twinAmounts (*program), std::vector<int> (std::begin (amounts), std::end (amounts)));
        const Connection* found = program->getConnectionManager().getConnection (
            program->getConnectionManager().findConnection (kEnvelope2, 0, 0, kBodShift1, kFmInput));
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (connectionAmount (*found), 100) << "the first stored twin answers";
        // The macro reads its value from the cable that the search finds. A different twin in
        // front would change it, for instance to 200 / 16256.
        EXPECT_FLOAT_EQ (program->getMacroTargetValue (3, 0), 100.0f / 16256.0f);

        const Bytes written = payloadOf (*program);
        // The fixture's cables are not in key order, so the first write has to differ from what
        // was read. From the second load on, the input is already the program's own output.
        if (load > 0)
        {
            EXPECT_EQ (written, payload) << "a loaded program writes back what it read";
        }
        payload = written;
    }
}
