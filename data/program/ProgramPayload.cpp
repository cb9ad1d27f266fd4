/*
 * Turns a QMXProgramPreset into a byte payload and back, and builds default payloads from scratch.
 * A payload is a magic and a version byte followed by chunks, each with a three-word header whose
 * last word gives the chunk's whole length in 16-bit words. Sizing and writing share one walk over
 * the program's slots, so the size computed first is the size written. Reading steps from chunk to
 * chunk by the length word, sends each to the slot its header names, then updates old content once
 * everything is loaded. Defaults are put together from cables, module records, positions and macro
 * targets, and pass through the same bounded writer.
 */
#include "data/program/ProgramPayload.h"

#include "data/chunks/ModuleChunkConversion.h"
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkNames.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "data/program/QMXProgramPreset.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // The walk over the slots handles these two apart from the ordinary records: cables and
    // positions are encoded from the program's lists, not copied from a record.
    constexpr int kConnectionsSlot = QMXProgramPreset::kConnectionsSlot;
    constexpr int kFloatingCoordsSlot = QMXProgramPreset::kFloatingCoordsSlot;
    constexpr int kProgramHeaderSlot = QMXProgramPreset::kProgramHeaderSlot;
    constexpr int kFirstSampleServerSlot = 32;

    // In stored order: level, type, instance, x, y. The writer, the default builder and the reader
    // each rely on this order.
    constexpr int kPositionWords = 5;
    // Three 16-bit words. With fewer bytes left than this, the reader cannot even look at a length
    // word.
    constexpr int kChunkHeaderBytes = 6;

    // The ProgramHeader a program keeps gets this play mode whatever the payload says.
    constexpr int16_t kLoadedPlayMode = 5;
    // The ProgramHeader written into built defaults (the reader does not take it).
    constexpr int16_t kBuiltPlayMode = 4;
    constexpr int16_t kBuiltPolyphony = 1;

    // The input that cables to a StereoFilter are moved from, and the one they are moved to, when
    // a payload is older than kFirstVersionWithStereoFilterInput4.
    constexpr int kStereoFilterOldInput = 3;
    constexpr int kStereoFilterNewInput = 4;

    // Macro 1 of older sample programs pointed at the sample layers; it now
    // drives Envelope 1's decay and release.
    constexpr int kMigratedMacro = 1;
    // Lower end of the range given to both migrated targets; the upper end is kRawFullScale.
    constexpr int16_t kMigratedStart = 2032;

    //==============================================================================
    /** Appends to a payload buffer; once something does not fit, nothing
        more is written and ok() stays false. */
    class PayloadOut
    {
    public:
        // A null buffer counts as capacity 0, so the first write of any bytes fails and length()
        // gives -1 without the pointer being used.
        PayloadOut (uint8_t* buffer, size_t capacity) noexcept : mBuffer (buffer), mCapacity (buffer != nullptr ? capacity : 0) {}

        void bytes (const void* data, size_t count) noexcept
        {
            // mPosition never passes mCapacity, so the subtraction cannot wrap, whereas mPosition
            // + count could for a huge count. With capacity 10 and position 8, two bytes fit and
            // three set the failure for good, even if a later write would be small enough.
            if (! mOk || mCapacity - mPosition < count)
            {
                mOk = false;
                return;
            }
            std::memcpy (mBuffer + mPosition, data, count);
            mPosition += count;
        }

        // Words go out in the machine's own byte order. A negative count becomes a huge size in
        // the cast and is refused as not fitting.
        void words (const int16_t* data, int count) noexcept { bytes (data, 2 * static_cast<size_t> (count)); }

        bool ok() const noexcept { return mOk; }
        // Bytes written, or -1 after any failed write; callers hand this straight back as their
        // result.
        int length() const noexcept { return mOk ? static_cast<int> (mPosition) : -1; }

    private:
        uint8_t* mBuffer;
        size_t mCapacity;
        size_t mPosition = 0;
        bool mOk = true;
    };

    void writeMagicAndVersion (PayloadOut& out) noexcept
    {
        out.bytes (ProgramPayload::kMagic, ProgramPayload::kMagicBytes);
        out.bytes (&ProgramPayload::kVersion, 1);
    }

    // The program's cables in stored form, without the chunk header. The array has room for the
    // most cables a program can hold, so the encoded list can be measured before its header is
    // written.
    struct StoredCables
    {
        int16_t words[QMXProgramPreset::kMaxConnections * kStoredConnectionWords];
        int count = 0;
    };

    // Both the size pass and the write pass encode through here, so they agree on how many cables
    // go out; the count comes from the encoder and not from the length of the list.
    void encodeProgramCables (const QMXProgramPreset& program, StoredCables& out) noexcept
    {
        const auto& list = program.getConnectionManager();
        out.count = encodeConnections (list.getConnections(), list.getNumConnections(), out.words, std::size (out.words));
    }

    // A first data word of -1 marks a slot whose module is not in use. Such a record is left out
    // of the payload, as is a slot without a record.
    bool isPresent (const int16_t* record) noexcept
    {
        return record != nullptr && getRecordFirstDataWord (record) != -1;
    }

    /** Calls visit (record, lengthWords) for every record chunk the writer
        emits, and cables () / positions () where those chunks go. */
    template <typename Record, typename Cables, typename Positions>
    void walkWrittenChunks (const QMXProgramPreset& program, Record&& record, Cables&& cables, Positions&& positions)
    {
        // Chunks come out in ascending slot order. Since sizing and writing both run this loop, a
        // slot skipped or added here changes both together.
        for (int slot = 0; slot < QMXProgramPreset::kProgramSlots; ++slot)
        {
            // The cable and position callbacks run even when their lists are empty, so a written
            // payload carries both chunks, at least as bare headers of three words.
            if (slot == kConnectionsSlot)
            {
                cables();
                continue;
            }
            if (slot == kFloatingCoordsSlot)
            {
                positions();
                continue;
            }
            int length = 0;
            const int16_t* words = program.getRecord (slot, length);
            if (isPresent (words))
                record (words, length);
        }
    }

    //==============================================================================
    // Building defaults.

    int outputPort (ModuleType type, const char* name) noexcept
    {
        // The default layouts name ports by label, so they depend on the names in the module
        // tables. A label that matches nothing stops a debug build and falls back to port 0 in a
        // release build, which would connect the wrong port without notice.
        for (int port = 0; port < kMaxModuleOutputs; ++port)
            if (std::strcmp (getModuleOutputName (typeCode (type), port), name) == 0)
                return port;
        jassertfalse;
        return 0;
    }

    int inputPort (ModuleType type, const char* name) noexcept
    {
        // Upper bound of the search for an input label; a label at a higher port would count as
        // not found.
        constexpr int kMostInputs = 40;
        for (int port = 0; port < kMostInputs; ++port)
            if (std::strcmp (getModuleInputName (typeCode (type), port), name) == 0)
                return port;
        jassertfalse;
        return 0;
    }

    // One end of a cable. Whether the label is looked up among outputs or inputs depends on the
    // side of the cable the end is used for.
    struct End
    {
        ModuleType type;
        int instance;
        const char* port;
    };

    // Full amount unless stated. An amount of 0 makes a cable that exists but passes nothing until
    // something, such as a macro target, raises it.
    struct Cable
    {
        End from;
        End to;
        int amount = kRawFullScale;
    };

    struct Place
    {
        ModuleType type;
        int instance;
        int x;
        int y;
    };

    // One word to overwrite in a default record. The index counts from the start of the record, so
    // the three header words are included and 7 is the fifth word after them.
    struct WordValue
    {
        int word;
        int value;
    };

    // Encodes the cables behind space left for a header, then fills in the header once the number
    // that could be encoded is known. An empty list still gives a chunk, of three words.
    void putCables (PayloadOut& out, const std::vector<Cable>& cables) noexcept
    {
        int16_t words[3 + QMXProgramPreset::kMaxConnections * kStoredConnectionWords] {};
        int count = 0;
        for (const auto& cable : cables)
        {
            const int source = moduleSlotOf (0, typeCode (cable.from.type), cable.from.instance);
            const int dest = moduleSlotOf (0, typeCode (cable.to.type), cable.to.instance);
            const int sourcePort = outputPort (cable.from.type, cable.from.port);
            Connection record {};
            makeConnection (record, modulePortKind (typeCode (cable.from.type), sourcePort), source, sourcePort, 0, dest,
                            inputPort (cable.to.type, cable.to.port), cable.amount, 0, 0, 0);
            // A cable that cannot be encoded is not counted, so the next one takes its place and
            // the stored cables stay without gaps.
            if (encodeConnection (record, words, std::size (words), 3 + static_cast<size_t> (count) * kStoredConnectionWords))
                ++count;
        }
        const int length = 3 + count * kStoredConnectionWords;
        writeChunkHeader (words, 1, getCurrentRecordVersion (typeCode (ModuleType::Connections)), 0,
                          typeCode (ModuleType::Connections), length);
        out.words (words, length);
    }

    // Places beyond kMaxPositions are dropped. Five places give 3 + 5 * 5 = 28 words, which is 56
    // bytes.
    void putPositions (PayloadOut& out, std::initializer_list<Place> places) noexcept
    {
        int16_t words[3 + QMXProgramPreset::kMaxPositions * kPositionWords] {};
        int count = 0;
        for (const auto& place : places)
        {
            if (count >= QMXProgramPreset::kMaxPositions)
                break;
            int16_t* entry = words + 3 + count * kPositionWords;
            // Level 0, the level putModule gives its records, so a position and its module name
            // the same slot.
            entry[0] = 0;
            entry[1] = static_cast<int16_t> (typeCode (place.type));
            entry[2] = static_cast<int16_t> (place.instance);
            entry[3] = static_cast<int16_t> (place.x);
            entry[4] = static_cast<int16_t> (place.y);
            ++count;
        }
        const int length = 3 + count * kPositionWords;
        writeChunkHeader (words, 1, getCurrentRecordVersion (typeCode (ModuleType::FloatingCoords)), 0,
                          typeCode (ModuleType::FloatingCoords), length);
        out.words (words, length);
    }

    // Tells putRecord to leave the synth type that the default record came with. It differs from
    // 0, which putModule passes as a real value.
    constexpr int kKeepSynthType = -2;

    /** The type's default record at the given level with the listed words. */
    void putRecord (PayloadOut& out, ModuleType type, int instance, int recordLevel, std::initializer_list<WordValue> words,
                    int synthType = kKeepSynthType) noexcept
    {
        int16_t record[kMaxModuleRecordWords] {};
        const int length = writeDefaultModuleRecord (typeCode (type), record, std::size (record), instance, recordLevel);
        // A type without a default record adds nothing, and the payload stays valid; this is not
        // reported as a failure.
        if (length <= 0)
            return;
        // Set before the listed words, so an entry in the list that names the same word wins.
        if (synthType != kKeepSynthType)
            record[ChunkWord::SynthType] = static_cast<int16_t> (synthType);
        // Words outside this record's length are ignored, so a list can neither write past the
        // record nor change words that are not sent.
        for (const auto& w : words)
            if (w.word >= 0 && w.word < length)
                record[w.word] = static_cast<int16_t> (w.value);
        out.words (record, length);
    }

    /** A placed sound module: synth type 0 and the listed words. */
    void putModule (PayloadOut& out, ModuleType type, int instance, std::initializer_list<WordValue> words) noexcept
    {
        putRecord (out, type, instance, 0, words, 0);
    }

    // A target of type 1 moves one parameter word of a module from start to end. The reset comes
    // first so that the fields for a cable's destination, which are not set here, hold their
    // cleared values. Start may be above end, which makes the parameter fall as the macro rises.
    MacroTarget parameterTarget (int programIndex, ModuleType type, int instance, int parameter, int start, int end) noexcept
    {
        MacroTarget t {};
        resetMacroTarget (t);
        t.type = 1;
        t.target = static_cast<int16_t> (programIndex);
        t.moduleLevel = 0;
        t.moduleKind = static_cast<int16_t> (typeCode (type));
        t.moduleInst = static_cast<int16_t> (instance);
        t.paramId = static_cast<int16_t> (parameter);
        t.start = static_cast<int16_t> (start);
        t.end = static_cast<int16_t> (end);
        return t;
    }

    // A target of type 2 moves the amount of a cable. The cable is identified by both modules and
    // both ports and not by its place in the list, so these ends must match those given to
    // putCables. No parameter is involved, hence paramId -1.
    MacroTarget cableTarget (int programIndex, End from, End to, int start, int end) noexcept
    {
        MacroTarget t {};
        resetMacroTarget (t);
        t.type = 2;
        t.target = static_cast<int16_t> (programIndex);
        t.moduleLevel = 0;
        t.moduleKind = static_cast<int16_t> (typeCode (from.type));
        t.moduleInst = static_cast<int16_t> (from.instance);
        t.paramId = -1;
        t.start = static_cast<int16_t> (start);
        t.end = static_cast<int16_t> (end);
        t.moduleLevelDest = 0;
        t.moduleKindDest = static_cast<int16_t> (typeCode (to.type));
        t.moduleInstDest = static_cast<int16_t> (to.instance);
        t.srcOutputPort = static_cast<int16_t> (outputPort (from.type, from.port));
        t.dstInputPort = static_cast<int16_t> (inputPort (to.type, to.port));
        return t;
    }

    // A target value with its place in the record: which macro, and which of that macro's targets.
    struct PlacedTarget
    {
        int macro;
        int target;
        MacroTarget value;
    };

    // Starts from an initialised record and overwrites just the listed targets; with an empty list
    // every target stays as initialised.
    void putMacros (PayloadOut& out, std::initializer_list<PlacedTarget> targets) noexcept
    {
        int16_t record[kMaxModuleRecordWords] {};
        const int length = initQMXProgSpecRecord (record, 0, 1);
        record[QMXProgSpecWord::Valid] = 0;
        // The struct is copied over the record's words as one block, so the layout of MacroTarget
        // has to match the word order of a stored target.
        for (const auto& t : targets)
            std::memcpy (record + macroTargetWordIndex (t.macro, t.target), &t.value, sizeof t.value);
        out.words (record, length);
    }

    constexpr int kFull = kRawFullScale;
    constexpr int kHalf = kRawHalfScale;

    // Both sample layouts need these six records. The first is also what migrateSampleLayerMacro
    // looks at to tell whether a program uses samples.
    void putSampleServers (PayloadOut& out) noexcept
    {
        for (int instance = 0; instance < 6; ++instance)
            putModule (out, ModuleType::SampleServerSettings, instance, { { 7, kFull }, { 8, kFull }, { 9, kFull } });
    }

    // Stereo sample layout: each side of the oscillator runs through its own BodShift into its own
    // Vca. Envelope 0 opens both Vcas, and Envelope 1 reaches both FM inputs through cables of
    // amount 0. The keyboard triggers both envelopes and the oscillator. The index goes into the
    // macro targets, which name the program they act on.
    void buildSampleWithBodyShifters (PayloadOut& out, int index, int option)
    {
        using T = ModuleType;
        const End keyTrig { T::Keyboard, 0, "TRIG" };
        const End env1Out { T::Envelope, 0, "OUTPUT" };
        const End env2Out { T::Envelope, 1, "OUTPUT" };

        std::vector<Cable> cables { { keyTrig, { T::Envelope, 0, "TRIG" } },
                                    { keyTrig, { T::Envelope, 1, "TRIG" } },
                                    { keyTrig, { T::SampleOscillator, 0, "TRIG" } },
                                    { env1Out, { T::Vca, 0, "ENV" } },
                                    { env1Out, { T::Vca, 1, "ENV" } },
                                    { env2Out, { T::BodShift, 0, "FM" }, 0 },
                                    { env2Out, { T::BodShift, 1, "FM" }, 0 },
                                    { { T::SampleOscillator, 0, "Audio L" }, { T::BodShift, 0, "AUDIO" } },
                                    { { T::SampleOscillator, 0, "Audio R" }, { T::BodShift, 1, "AUDIO" } },
                                    { { T::BodShift, 0, "MIX" }, { T::Vca, 0, "AUDIO" } },
                                    { { T::BodShift, 1, "MIX" }, { T::Vca, 1, "AUDIO" } } };
        // Option 1 adds velocity to Envelope 0 as the fourth cable, right after the three trigger
        // cables, making twelve instead of eleven. Other options leave the list as it is.
        if (option == 1)
            cables.insert (cables.begin() + 3, Cable { { T::Keyboard, 0, "VELOCITY" }, { T::Envelope, 0, "AM" } });
        putCables (out, cables);

        putModule (out, T::Keyboard, 0, {});
        putModule (out, T::SampleOscillator, 0, { { 7, kHalf } });
        putSampleServers (out);
        putModule (out, T::Envelope, 0, { { 9, kFull }, { 10, kFull }, { 11, kFull }, { 12, kFull }, { 13, kFull },
                                          { 16, kHalf }, { 18, 1 }, { 19, kHalf } });
        putModule (out, T::Envelope, 1, { { 9, 812 }, { 10, 812 }, { 11, kHalf }, { 12, kFull }, { 13, kFull },
                                          { 16, kHalf }, { 18, 1 }, { 19, kHalf } });
        // Both sides get the same settings, so the left and right channels are treated alike.
        for (int instance = 0; instance < 2; ++instance)
            putModule (out, T::BodShift, instance, { { 7, kHalf }, { 8, kFull }, { 9, 3 }, { 10, kHalf }, { 11, kFull } });
        // The two Vcas differ in word 7 alone: 0 for the one fed from Audio L, full scale for the
        // one fed from Audio R.
        putModule (out, T::Vca, 0, { { 7, 0 } });
        putModule (out, T::Vca, 1, { { 7, kFull } });

        putPositions (out, { { T::Keyboard, 0, 200, 400 }, { T::SampleOscillator, 0, 400, 200 },
                             { T::Envelope, 1, 400, 600 }, { T::Envelope, 0, 600, 400 },
                             { T::BodShift, 0, 600, 200 }, { T::BodShift, 1, 600, 600 },
                             { T::Vca, 0, 800, 200 }, { T::Vca, 1, 800, 600 } });

        // Where both channels or two envelope words are involved, one macro carries two targets so
        // that they move together. Macro 3 raises the two FM cables from the 0 they were built
        // with. Macro 5 runs from full scale down to 0, so turning it up lowers word 11 of both
        // BodShifts.
        putMacros (out, { { 0, 0, parameterTarget (index, T::SampleOscillator, 0, 7, 0, kFull) },
                          { 1, 0, parameterTarget (index, T::Envelope, 0, 8, 0, kFull) },
                          { 2, 0, parameterTarget (index, T::Envelope, 0, 9, 2032, kFull) },
                          { 2, 1, parameterTarget (index, T::Envelope, 0, 10, 2032, kFull) },
                          { 3, 0, cableTarget (index, { T::Envelope, 1, "OUTPUT" }, { T::BodShift, 0, "FM" }, 0, kFull) },
                          { 3, 1, cableTarget (index, { T::Envelope, 1, "OUTPUT" }, { T::BodShift, 1, "FM" }, 0, kFull) },
                          { 4, 0, parameterTarget (index, T::Envelope, 1, 9, 2032, kFull) },
                          { 4, 1, parameterTarget (index, T::Envelope, 1, 10, 2032, kFull) },
                          { 5, 0, parameterTarget (index, T::BodShift, 0, 11, kFull, 0) },
                          { 5, 1, parameterTarget (index, T::BodShift, 1, 11, kFull, 0) } });
    }

    // The shorter sample layout: the oscillator feeds the two Vcas directly, and a single envelope
    // opens both. It has six cables, or seven when option 1 adds velocity to the envelope.
    void buildPlainSample (PayloadOut& out, int index, int option)
    {
        using T = ModuleType;
        const End keyTrig { T::Keyboard, 0, "TRIG" };
        const End env1Out { T::Envelope, 0, "OUTPUT" };

        std::vector<Cable> cables { { keyTrig, { T::Envelope, 0, "TRIG" } },
                                    { env1Out, { T::Vca, 0, "ENV" } },
                                    { env1Out, { T::Vca, 1, "ENV" } },
                                    { { T::SampleOscillator, 0, "Audio L" }, { T::Vca, 0, "AUDIO" } },
                                    { { T::SampleOscillator, 0, "Audio R" }, { T::Vca, 1, "AUDIO" } },
                                    { keyTrig, { T::SampleOscillator, 0, "TRIG" } } };
        if (option == 1)
            cables.push_back ({ { T::Keyboard, 0, "VELOCITY" }, { T::Envelope, 0, "AM" } });
        putCables (out, cables);

        putModule (out, T::Keyboard, 0, {});
        putModule (out, T::SampleOscillator, 0, { { 7, kHalf } });
        putSampleServers (out);
        putModule (out, T::Envelope, 0, { { 9, kFull }, { 10, kFull }, { 11, kFull }, { 12, kHalf }, { 13, kFull },
                                          { 16, kHalf }, { 18, 1 }, { 19, kHalf } });
        putModule (out, T::Vca, 0, { { 7, 0 } });
        putModule (out, T::Vca, 1, { { 7, kFull } });

        putPositions (out, { { T::Keyboard, 0, 60, 260 }, { T::SampleOscillator, 0, 200, 200 },
                             { T::Envelope, 0, 500, 100 }, { T::Vca, 0, 630, 200 }, { T::Vca, 1, 630, 300 } });

        // All three macros act on the oscillator. Words 13 and 14 take small whole numbers, so
        // their macros run from 0 to 5 and not to full scale.
        putMacros (out, { { 0, 0, parameterTarget (index, T::SampleOscillator, 0, 7, 0, kFull) },
                          { 1, 0, parameterTarget (index, T::SampleOscillator, 0, 13, 0, 5) },
                          { 2, 0, parameterTarget (index, T::SampleOscillator, 0, 14, 0, 5) } });
    }

    // A starting point with no sound source and no cables. The cable and macro chunks are still
    // written, so reading it back loads an empty cable list.
    void buildBare (PayloadOut& out) noexcept
    {
        using T = ModuleType;
        putCables (out, {});
        putModule (out, T::Keyboard, 0, {});
        putModule (out, T::Vca, 0, { { 7, 0 } });
        putModule (out, T::Vca, 1, { { 7, kFull } });
        putPositions (out, { { T::Keyboard, 0, 60, 260 }, { T::Envelope, 0, 530, 170 }, { T::Vca, 0, 630, 200 },
                             { T::Vca, 1, 630, 300 } });
        putMacros (out, {});
    }

    //==============================================================================
    // Reading.

    void readPositions (QMXProgramPreset& program, const StoredChunk& chunk) noexcept
    {
        // Whole entries only: 28 readable words give (28 - 3) * 2 / 10 = 5, and so do 29, as the
        // odd word is dropped. Fewer words than a header divide to 0, never to a negative count.
        const int entries = (static_cast<int> (chunk.readableWords()) - ChunkWord::HeaderWords) * 2 / (2 * kPositionWords);
        // Up to twice kMaxPositions entries are kept, the second half in the overflow list. The
        // count set at the end covers the first half alone, and since the writer goes by that
        // count, overflow entries are not written out again.
        const int taken = std::min (entries, 2 * QMXProgramPreset::kMaxPositions);
        for (int i = 0; i < taken; ++i)
        {
            const int at = ChunkWord::HeaderWords + i * kPositionWords;
            const ModulePosition entry { chunk.wordOr (at, -1), chunk.wordOr (at + 1, -1), chunk.wordOr (at + 2, -1),
                                         chunk.wordOr (at + 3, -1), chunk.wordOr (at + 4, -1) };
            if (i < QMXProgramPreset::kMaxPositions)
                program.setPositionEntry (i, entry);
            else
                program.setOverflowPositionEntry (i - QMXProgramPreset::kMaxPositions, entry);
        }
        program.setPositionCount (std::min (entries, QMXProgramPreset::kMaxPositions));
    }

    void readCables (QMXProgramPreset& program, const StoredChunk& chunk) noexcept
    {
        // A cable cut off at the end of the chunk is dropped by the division.
        const int stored = (static_cast<int> (chunk.readableWords()) - ChunkWord::HeaderWords) / kStoredConnectionWords;
        // The cables are decoded into the program's own storage through its connection manager.
        // The program's count is brought into line afterwards, because it is not known until the
        // load is done.
        program.getConnectionManager().loadConnections (chunk.words(), std::max (stored, 0), true,
                                                        ChunkWord::HeaderWords, program.getConnectionStorage());
        program.syncConnectionCount();
    }

    // Works in place on the loaded list, so it must run after the cable chunk has been read. It
    // must not run on newer payloads, where input 3 of a StereoFilter can be meant as such.
    void moveOldStereoFilterInputs (QMXProgramPreset& program) noexcept
    {
        Connection* cables = program.getConnectionStorage();
        const int count = program.getConnectionManager().getNumConnections();
        bool moved = false;
        for (int i = 0; i < count; ++i)
        {
            if (moduleTypeOfSlot (connectionDestSlot (cables[i])) == typeCode (ModuleType::StereoFilter)
                && connectionDestInput (cables[i]) == kStereoFilterOldInput)
            {
                setConnectionDestInput (cables[i], kStereoFilterNewInput);
                moved = true;
            }
        }
        // A changed input changes the key: keep the list in key order.
        if (moved)
            program.getConnectionManager().bindConnections (cables, count);
    }

    void migrateSampleLayerMacro (QMXProgramPreset& program) noexcept
    {
        int length = 0;
        // Without a first sample server in use this is not a sample program, and its macros are
        // left alone.
        const int16_t* sampleServer = program.getRecord (kFirstSampleServerSlot, length);
        if (sampleServer == nullptr || getRecordFirstDataWord (sampleServer) < 0)
            return;

        // The first target decides for both: it must be free or still point at the sample layers.
        // A default from buildSampleWithBodyShifters has Envelope 0 there and so keeps its macro.
        // After a migration the target points at an envelope too, so loading the saved program
        // again changes nothing.
        const MacroTarget first = program.getMacroTarget (kMigratedMacro, 0);
        if (first.type != 0 && first.moduleKind != typeCode (ModuleType::SampleServerSettings))
            return;

        // Both targets are replaced, the first by decay and the second by release, whatever the
        // second held before.
        for (int target = 0; target < 2; ++target)
        {
            MacroTarget t = program.getMacroTarget (kMigratedMacro, target);
            t.type = 1;
            t.target = static_cast<int16_t> (program.getProgramIndex());
            t.moduleLevel = 0;
            t.moduleKind = static_cast<int16_t> (typeCode (ModuleType::Envelope));
            t.moduleInst = 0;
            t.paramId = static_cast<int16_t> (target == 0 ? EnvelopeWord::Decay : EnvelopeWord::Release);
            t.start = kMigratedStart;
            t.end = kRawFullScale;
            program.setMacroTarget (kMigratedMacro, target, t);
        }
    }
}

//==============================================================================
int getProgramPayloadSize (const QMXProgramPreset& program) noexcept
{
    // Starts with the magic and the version byte, then adds two bytes for each word of each chunk.
    // A list of three positions adds 2 * (3 + 3 * 5) = 36 bytes.
    size_t bytes = ProgramPayload::kFirstChunkOffset;
    walkWrittenChunks (
        program, [&] (const int16_t*, int length) { bytes += 2 * static_cast<size_t> (length); },
        [&] {
            StoredCables cables;
            encodeProgramCables (program, cables);
            bytes += 2 * static_cast<size_t> (ChunkWord::HeaderWords + cables.count * kStoredConnectionWords);
        },
        [&] { bytes += 2 * static_cast<size_t> (ChunkWord::HeaderWords + program.getPositionCount() * kPositionWords); });
    return static_cast<int> (bytes);
}

int writeProgram (QMXProgramPreset& program, uint8_t* buffer, size_t capacity) noexcept
{
    // Checked before anything is changed: when the buffer is missing or too small, neither the
    // buffer nor the program's version is touched.
    const int size = getProgramPayloadSize (program);
    if (buffer == nullptr || capacity < static_cast<size_t> (size))
        return -1;

    // The program takes on the version stamped into the payload, which is why it is not const
    // here.
    program.setVersion (ProgramPayload::kVersion);
    PayloadOut out (buffer, capacity);
    writeMagicAndVersion (out);

    walkWrittenChunks (
        program,
        [&] (const int16_t* record, int length) {
            // The length word written is the record's own length, so the
            // chunk always says exactly what follows.
            int16_t header[ChunkWord::HeaderWords] = { record[ChunkWord::LevelVersion], record[ChunkWord::InstanceType],
                                                       static_cast<int16_t> (length) };
            out.words (header, ChunkWord::HeaderWords);
            out.words (record + ChunkWord::HeaderWords, length - ChunkWord::HeaderWords);
        },
        [&] {
            StoredCables cables;
            encodeProgramCables (program, cables);
            int16_t header[ChunkWord::HeaderWords];
            writeChunkHeader (header, 1, getCurrentRecordVersion (typeCode (ModuleType::Connections)), 0,
                              typeCode (ModuleType::Connections), ChunkWord::HeaderWords + cables.count * kStoredConnectionWords);
            out.words (header, ChunkWord::HeaderWords);
            out.words (cables.words, cables.count * kStoredConnectionWords);
        },
        [&] {
            // The same count the size pass used, so the header's length and the entries that
            // follow agree.
            const int count = program.getPositionCount();
            int16_t header[ChunkWord::HeaderWords];
            writeChunkHeader (header, 1, getCurrentRecordVersion (typeCode (ModuleType::FloatingCoords)), 0,
                              typeCode (ModuleType::FloatingCoords), ChunkWord::HeaderWords + count * kPositionWords);
            out.words (header, ChunkWord::HeaderWords);
            for (int i = 0; i < count; ++i)
            {
                const ModulePosition p = program.getPositionEntry (i);
                const int16_t entry[kPositionWords] = { p.level, p.type, p.instance, p.x, p.y };
                out.words (entry, kPositionWords);
            }
        });

    // Fails when the size pass and the write pass have drifted apart, for instance after a chunk's
    // layout was changed in just one of them.
    jassert (out.length() == size);
    return out.length();
}

// Returns -1 with the program untouched when the start is not a payload's, and 0 otherwise, even
// if the chunks break off early. The program is not cleared first, so a slot that no chunk names
// keeps its record; a caller wanting a fresh program has to reset it before.
int readProgram (QMXProgramPreset& program, const uint8_t* buffer, size_t length) noexcept
{
    if (buffer == nullptr || length < ProgramPayload::kFirstChunkOffset
        || std::memcmp (buffer, ProgramPayload::kMagic, ProgramPayload::kMagicBytes) != 0)
        return -1;

    // Kept for the StereoFilter step below. Any version is accepted; each chunk carries its own
    // record version besides.
    const int version = buffer[ProgramPayload::kVersionOffset];
    program.setVersion (static_cast<uint8_t> (version));

    size_t offset = ProgramPayload::kFirstChunkOffset;
    while (offset < length)
    {
        if (length - offset < static_cast<size_t> (kChunkHeaderBytes))
            break;

        const StoredWords rest (buffer + offset, length - offset);
        const int lengthWords = rest[ChunkWord::Length];
        // A length below the header's three words, negative ones included, would stop the loop
        // from moving forward, and one beyond the remaining bytes would read past the end. Either
        // ends the reading, and the chunks loaded so far stay.
        if (lengthWords < ChunkWord::HeaderWords || 2 * static_cast<size_t> (lengthWords) > length - offset)
            break;

        const StoredChunk chunk (rest.first (static_cast<size_t> (lengthWords)));
        const auto& header = chunk.header();
        // The slot comes from the header alone, so chunks may stand in any order, and when two
        // name the same slot the later one is loaded over the earlier.
        const int slot = moduleSlotOf (header.level, header.type, header.instance);
        int recordWords = 0;
        // Null for slots that hold no record in a program. Cables, positions and the program
        // header are picked out by type before that is tested, so they are handled whatever comes
        // back here.
        int16_t* record = program.getRecord (slot, recordWords);

        if (slot < 0)
        {
            // names no slot: skipped
        }
        else if (header.type == typeCode (ModuleType::Connections))
        {
            readCables (program, chunk);
        }
        else if (header.type == typeCode (ModuleType::FloatingCoords))
        {
            readPositions (program, chunk);
        }
        else if (header.type == typeCode (ModuleType::ProgramHeader))
        {
            // The program keeps its own header record.
            program.setRecordWord (kProgramHeaderSlot, ProgramHeaderWord::PlayMode, kLoadedPlayMode);
        }
        else if (record == nullptr)
        {
            // a kit-level module: not part of a program
        }
        else if (header.version == getCurrentRecordVersion (header.type))
        {
            loadCurrentModuleChunk (chunk.words(), record, static_cast<size_t> (recordWords));
        }
        else
        {
            // Any version but the current one, older or newer, goes through conversion. The
            // record's own size is passed along because the stored chunk's length need not match
            // it.
            convertModuleChunk (header.type, header.level, header.instance, header.version,
                                getCurrentRecordVersion (header.type), chunk.words(), record,
                                static_cast<size_t> (recordWords));
        }

        // Skipped chunks are stepped over by their length as well, so an unknown module does not
        // hide the ones after it.
        offset += 2 * static_cast<size_t> (lengthWords);
    }

    // Waits until the loop is done, because the cable chunk may stand anywhere in the payload.
    if (version < ProgramPayload::kFirstVersionWithStereoFilterInput4)
        moveOldStereoFilterInputs (program);

    // The macros are moved first, so that the target values are then updated for the new targets
    // and not the old ones.
    migrateSampleLayerMacro (program);
    program.updateAllMacroTargetValues();
    program.countModules();
    return 0;
}

// The kind is looked at first and generatorFlag only when neither sample kind applies; with none
// of them the payload holds just the effects and the header. The program supplies nothing but its
// index. The size is not checked beforehand, so on a result of -1 the buffer may be partly filled.
int buildDefaultProgram (const QMXProgramPreset& program, uint8_t* buffer, size_t capacity, bool generatorFlag,
                         int variant, int kind, int option)
{
    (void) variant;
    PayloadOut out (buffer, capacity);
    writeMagicAndVersion (out);

    const int index = program.getProgramIndex();
    if (kind == ProgramPayload::kKindSample)
        buildSampleWithBodyShifters (out, index, option);
    else if (kind == ProgramPayload::kKindPhysicalModel)
        buildPlainSample (out, index, option);
    else if (generatorFlag)
        buildBare (out);

    // These records close each default, whatever the kind. They are written at level 1, unlike the
    // level 0 of the placed modules, and keep their default synth type.
    for (int instance = 0; instance < 2; ++instance)
        putRecord (out, ModuleType::Effect, instance, 1, {});
    putRecord (out, ModuleType::ProgramHeader, 0, 1,
               { { ProgramHeaderWord::PlayMode, kBuiltPlayMode }, { ProgramHeaderWord::Polyphony, kBuiltPolyphony } });

    return out.length();
}

} // namespace KORVANE_TAVIK_LOWBREL
