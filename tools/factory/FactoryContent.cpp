#include "FactoryContent.h"

#include "AnalogVoiceLayout.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/chunks/ModuleChunkWords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/program/ProgramPayload.h"
#include "data/program/QMXProgramPreset.h"
#include "library/QMXPresetManager.h"
#include "modules/effects/LimiterEffect.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/Vca.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/TrackSampleLoads.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleChunkHeader.h"

#include "DrumSynth.h"

#include <iterator>

namespace KORVANE_TAVIK_LOWBREL::factory
{

namespace
{
using Kind = Voice::Kind;

constexpr int kLayers = QMXPreset::kSampleLayers;
/** The sample oscillator's slot and the words that hold its grid's size. */
constexpr int kSampleOscillatorSlot = 41;
constexpr int kGridRowsWord = 11;
constexpr int kGridColumnsWord = 12;
constexpr int kDelay = 28;
constexpr int kDistortion = 32;
constexpr int kCrusher = 23;
constexpr int kChorus = 24;
constexpr int kLimiter = 92;
// The master limiter's sample ceiling: what its gain steps and the hits'
// brightest edges add between the samples stays under -1 dBFS true peak.
constexpr double kLimiterCeilingDb = -3.4;

// Each demo's drive into its master limiter, in dB of the track volumes:
// near -14 LUFS over its song (measured through the plug-in), its true
// peaks under -1 dBFS with 0.4 dB to spare. The analog demo's distorted
// saw stays 6 dB under its other voices: its level is the effect's, a
// square near full scale for as long as the note lasts.
constexpr double kAnalogPulseDb = 7.0;
constexpr double kGridSixteenDb = 3.5;
constexpr double kSparseBeatDb = 13.5;
constexpr double kBrokenShuffleDb = 1.5;

// Slots of the analog voice.
constexpr int kKeyboardSlot = 0;
constexpr int kOscillatorSlot = 1;
constexpr int kEnvelopeSlot = 14;
constexpr int kVcaSlots[] = { 20, 21 };

/** The drum type of a generated sound, by its folder's name. */
int drumTypeOf (const juce::String& sound)
{
    static const std::pair<const char*, int> types[] = {
        { "Kick", 1 },     { "Snare", 2 },  { "ClosedHat", 3 }, { "OpenHat", 4 }, { "TomHigh", 5 },
        { "TomMid", 6 },   { "HeadTom", 6 }, { "TomLow", 7 },   { "Crash", 8 },   { "Clap", 9 },
        { "Rimshot", 10 }, { "Ride", 11 },  { "Conga", 13 },    { "Cowbell", 13 }, { "Zap", 15 },
        { "Riser", 15 },
    };
    for (const auto& [name, type] : types)
        if (sound == name)
            return type;
    return 13;
}

Voice analog (int drumType, int waveform, int range, int decayRaw, int insertEffect = 0, float pan = 0.5f,
              double volumeDb = 0.0, float filterCutoff = 1.0f)
{
    Voice v;
    v.drumType = drumType;
    v.volumeDb = volumeDb;
    v.filterCutoff = filterCutoff;
    v.kind = Kind::analog;
    v.waveform = waveform;
    v.range = range;
    v.decayRaw = decayRaw;
    v.insertEffect = insertEffect;
    v.pan = pan;
    return v;
}

Voice sample (const char* sound, float pan = 0.5f, int insertEffect = 0, double volumeDb = 0.0)
{
    Voice v;
    v.volumeDb = volumeDb;
    v.kind = Kind::sample;
    v.sound = sound;
    v.drumType = drumTypeOf (sound);
    v.pan = pan;
    v.insertEffect = insertEffect;
    return v;
}

Voice physicalModel (const char* set, float pan = 0.5f)
{
    Voice v;
    v.kind = Kind::physicalModel;
    v.sound = set;
    v.drumType = drumTypeOf (set);
    v.pan = pan;
    return v;
}

/** A pattern from one text row per track: 'X' loud, 'x' soft, '.' none;
    the row's length is the pattern's. */
Pattern pattern (std::initializer_list<const char*> rows)
{
    Pattern p;
    int track = 0;
    for (const char* row : rows)
    {
        const auto text = juce::String (row);
        p.length = text.length();
        for (int step = 0; step < text.length() && step < 64; ++step)
        {
            const auto c = text[step];
            p.velocity[static_cast<size_t> (track)][static_cast<size_t> (step)] = c == 'X' ? 120 : c == 'x' ? 70 : 0;
        }
        ++track;
    }
    return p;
}

std::vector<Demo> makeDemos()
{
    namespace W = OscillatorWave;
    std::vector<Demo> list;

    // Analog voices only, with insert effects: renders without any sample.
    list.push_back ({ "Analog Pulse", "Electro", 124.0,
                      { analog (1, W::Sine, -2, 5200, 0, 0.5f, 10.0),
                        analog (2, W::WhiteNoise, 0, 3500, kCrusher, 0.45f, 12.0, 0.84f),
                        analog (3, W::WhiteNoise, 2, 1500, 0, 0.7f, 4.0, 0.84f),
                        analog (17, W::Saw, -1, 4500, kDistortion, 0.5f, -6.0),
                        analog (13, W::Square, 1, 4000, kDelay, 0.3f, 6.0), analog (17, W::Tri, 0, 4000, kChorus, 0.6f, 7.0) },
                      { pattern ({ "X...X...X...X...", "....X.......X...", "x.x.x.x.x.x.x.x.",
                                   "..X...X...X..X..", "X.......x.......", "......x.......x." }),
                        pattern ({ "X...X...X...X.X.", "....X.......X..x", "xxx.xxx.xxx.xxx.",
                                   "X.X...X.X.X..X..", "X...x...X...x...", "..x...x...x...x." }),
                        pattern ({ "X.......X.......", "....X.......X...", "x.x.x.x.x.x.x.x.",
                                   "X..X..X..X..X...", "................", "x...x...x...x..." }),
                        pattern ({ "X.X.X.X.X.X.XXXX", "....X...X...XXXX", "xxxxxxxxxxxxxxxx",
                                   "X...............", "X...X...X...X...", "................" }) },
                      { 0, 0, 1, 1, 2, 0, 1, 3 }, juce::Colour (0xff2e86c1), kAnalogPulseDb });

    // The kit a fresh instance opens: every pad an instrument, a groove on
    // the first pattern and a fill with the toms and the crash on the second.
    list.push_back ({ "Grid Sixteen", "House", 120.0,
                      { sample ("Kick", 0.5f, 0, -3.0), sample ("Snare", 0.48f), sample ("ClosedHat", 0.62f, 0, 1.5),
                        sample ("OpenHat", 0.4f), sample ("TomLow", 0.3f), sample ("TomMid", 0.45f),
                        sample ("TomHigh", 0.62f), sample ("Clap", 0.5f, kChorus), sample ("Rimshot", 0.7f),
                        sample ("Ride", 0.65f), sample ("Crash", 0.35f), sample ("Cowbell", 0.3f),
                        sample ("Conga", 0.72f), sample ("Zap", 0.55f), sample ("Riser", 0.5f),
                        physicalModel ("HeadTom", 0.38f) },
                      { pattern ({ "X...X...X...X...", "...............x", "x.x.x.x.x.x.x.x.", "..X.......X.....",
                                   "................", "................", "................", "....X.......X...",
                                   ".......x......x.", "................", "................", "................",
                                   "...x.....x..x...", "................", "................", "................" }),
                        pattern ({ "X...X...X...X...", "....x.......X.XX", "x.x.x.x.x.x.....", "..X.......X.....",
                                   "............X...", "..........X.....", "........X.......", "....X...........",
                                   ".......x........", "x.x.x.x.........", "X...............", "..x.....x.......",
                                   "...x.....x......", "..............X.", "........X.......", "......x.....x..." }) },
                      { 0, 0, 0, 1 }, juce::Colour (0xffc0392b), kGridSixteenDb });

    // Kick, snare and hats with room between the hits.
    list.push_back ({ "Sparse Beat", "Downtempo", 92.0,
                      { sample ("Kick", 0.5f, 0, -8.0), sample ("Snare", 0.44f), sample ("ClosedHat", 0.7f), sample ("OpenHat", 0.3f, kChorus) },
                      { pattern ({ "X.........X.....", "....X.......X...", "..x.....x.......", "..............x." }),
                        pattern ({ "X......x..X.....", "....X.......X..x", "..x...x.x...x...", "......x........." }) },
                      { 0, 0, 0, 1 }, juce::Colour (0xff27ae60), kSparseBeatDb });

    // A broken beat over toms and percussion.
    list.push_back ({ "Broken Shuffle", "Breakbeat", 136.0,
                      { sample ("Kick", 0.5f, 0, -3.0), sample ("Snare", 0.47f), sample ("ClosedHat", 0.63f), sample ("Clap", 0.5f, kChorus),
                        sample ("TomLow", 0.28f), sample ("TomMid", 0.45f), sample ("TomHigh", 0.64f),
                        sample ("Rimshot", 0.72f), sample ("Conga", 0.3f), sample ("Ride", 0.66f) },
                      { pattern ({ "X.....X...X.....", "....X.......X...", "x.xxx.x.x.xxx.x.", "................",
                                   "..............X.", ".............X..", "............X...", "...x.......x....",
                                   "x..x..x..x..x...", "X...X...X...X..." }),
                        pattern ({ "X.....X..XX.....", "....X..x....X...", "x.x.x.x.x.x.x.x.", "....X.......X...",
                                   "X.....X.........", "..X.....X.......", "....X.....X.....", "x..........x....",
                                   ".x..x..x..x..x..", "X.x.X.x.X.x.X.x." }),
                        pattern ({ "X..X..X...X..X..", "....X.......X.X.", "xxxxxxxxxxxxxxxx", "............X...",
                                   "................", "................", "................", "..x...x...x...x.",
                                   "x.x.x.x.x.x.x.x.", "................" }) },
                      { 0, 1, 0, 2, 0, 1, 1, 2 }, juce::Colour (0xffd68910), kBrokenShuffleDb });
    return list;
}

void buildAnalogProgram (QMXProgramPreset& program, const Voice& voice, int trackNumber)
{
    program.setProgramIndex (trackNumber);
    program.resetToInstrumentKind (ProgramPayload::kKindAnalog);
    program.addModule (kOscillatorSlot, 0, kAnalogOscillatorCorner[0], kAnalogOscillatorCorner[1]);
    program.addModule (kEnvelopeSlot, 0, kAnalogEnvelopeCorner[0], kAnalogEnvelopeCorner[1]);
    program.setModulePosition (kKeyboardSlot, kAnalogKeyboardCorner[0], kAnalogKeyboardCorner[1]);
    program.setRecordWord (kOscillatorSlot, OscillatorId::Waveform, voice.waveform);
    program.setRecordWord (kOscillatorSlot, OscillatorId::Range, voice.range);
    // A one-shot decay: each hit ends on its own, note off or not.
    program.setRecordWord (kEnvelopeSlot, EnvelopeWord::Attack, 0);
    program.setRecordWord (kEnvelopeSlot, EnvelopeWord::DecayLevel, 0);
    program.setRecordWord (kEnvelopeSlot, EnvelopeWord::Decay, voice.decayRaw);
    program.setRecordWord (kEnvelopeSlot, EnvelopeWord::NoSustain, 1);
    program.setRecordWord (kEnvelopeSlot, EnvelopeWord::Release, 0);
    program.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::PlayMode, 0);
    program.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::UnisonDetune, 0);

    // The key follow is a signed pitch.
    program.addConnection (kKeyboardSlot, KeyboardOutput::FirstKeyFollow, kOscillatorSlot, OscillatorInput::FM,
                           kRawFullScale, 0, static_cast<int> (ConnectionPolarity::Bipolar), 0);
    program.addConnection (kKeyboardSlot, KeyboardOutput::Trig, kEnvelopeSlot, EnvelopeInput::Trig, kRawFullScale, 0, 0, 0);
    for (int vca : kVcaSlots)
    {
        program.addConnection (kOscillatorSlot, 0, vca, VcaInput::Audio, kRawFullScale, 0, 0, 0);
        program.addConnection (kEnvelopeSlot, 0, vca, VcaInput::Env, kRawFullScale, 0, 0, 0);
    }

    // The encoders, over the whole range of each word (kAnalogMacroNames);
    // the stored macro values are found from the words above afterwards.
    const std::pair<int, int> macroTargets[] = { { kOscillatorSlot, OscillatorId::Coarse },
                                                 { kEnvelopeSlot, EnvelopeWord::Attack },
                                                 { kEnvelopeSlot, EnvelopeWord::Decay } };
    static_assert (std::size (macroTargets) == std::size (kAnalogMacroNames));
    for (int m = 0; m < static_cast<int> (std::size (macroTargets)); ++m)
    {
        const auto [slot, parameter] = macroTargets[m];
        MacroTarget t {};
        resetMacroTarget (t);
        t.type = 1;
        t.target = static_cast<int16_t> (trackNumber);
        t.moduleLevel = static_cast<int16_t> (moduleKindOfSlot (slot));
        t.moduleKind = static_cast<int16_t> (moduleTypeOfSlot (slot));
        t.moduleInst = static_cast<int16_t> (moduleInstanceOfSlot (slot));
        t.paramId = static_cast<int16_t> (parameter);
        program.setMacroTarget (m, 0, t);
    }
    program.updateAllMacroTargetValues();
}

/** The generator's file of a sample sound: {Sound}/Layer{k+1}/{Sound}.wav. */
juce::File sampleFile (const juce::File& samples, const Voice& voice, int layer)
{
    const juce::String sound (voice.sound);
    return samples.getChildFile (sound).getChildFile ("Layer" + juce::String (layer + 1)).getChildFile (sound + ".wav");
}

/** The project-relative folder of track t's physical-model set. */
juce::String packedSetFolder (const Voice& voice, int track)
{
    return "Audio\\Drum" + juce::String (track + 1) + "\\" + juce::String (voice.sound);
}

juce::File belowFolder (const juce::File& folder, const juce::String& packed)
{
    return folder.getChildFile (packed.replaceCharacter ('\\', '/'));
}

juce::Result copyInto (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile())
        return juce::Result::fail ("missing sample " + source.getFullPathName());
    if (! target.getParentDirectory().createDirectory() || ! source.copyFileTo (target))
        return juce::Result::fail ("cannot write " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result packSamples (const Demo& demo, const juce::File& samples, const juce::File& projectFolder)
{
    for (size_t t = 0; t < demo.tracks.size(); ++t)
    {
        const auto& voice = demo.tracks[t];
        const int track = static_cast<int> (t);
        if (voice.kind == Kind::sample)
        {
            for (int k = 0; k < kLayers; ++k)
            {
                const auto source = sampleFile (samples, voice, k);
                const auto packed = packedSamplePath (source.getFileName(), track, k);
                if (auto r = copyInto (source, belowFolder (projectFolder, packed)); r.failed())
                    return r;
            }
        }
        else if (voice.kind == Kind::physicalModel)
        {
            const auto set = samples.getChildFile (voice.sound);
            const auto target = belowFolder (projectFolder, packedSetFolder (voice, track));
            const auto files = set.findChildFiles (juce::File::findFiles, false, "*.wav");
            if (files.isEmpty())
                return juce::Result::fail ("missing sample set " + set.getFullPathName());
            for (const auto& f : files)
                if (auto r = copyInto (f, target.getChildFile (f.getFileName())); r.failed())
                    return r;
        }
    }
    return juce::Result::ok();
}

juce::Result writePng (const juce::Image& image, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot make " + file.getParentDirectory().getFullPathName());
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, bytes) || ! file.replaceWithData (bytes.getData(), bytes.getDataSize()))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

juce::String factoryId (const Demo& demo)
{
    return "tavik-factory-" + juce::String (demo.name).toLowerCase().replaceCharacter (' ', '-');
}

/** The library's preferred-preset file: one record, position 0 naming the
    demo a fresh instance opens (int32 little-endian index, then the id's
    UTF-8 bytes and a zero byte). */
juce::Result writePreferredPreset (const Demo& demo, const juce::File& library)
{
    juce::MemoryOutputStream bytes;
    bytes.writeInt (0);
    const auto id = factoryId (demo);
    bytes.write (id.toRawUTF8(), id.getNumBytesAsUTF8() + 1);
    const auto file = library.getChildFile (kPreferredPresetFile);
    if (! file.replaceWithData (bytes.getData(), bytes.getDataSize()))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}
/** The mix's master: a limiter in the first master slot, its hard knee at
    full scale, the fastest attack and its output at kLimiterCeilingDb.
    With the knee at full scale a sample above it takes the gain down by
    its excess at once, which never lets it out above the knee (the mid of
    the pair, x g with g' = g - (x g - 1) gives x g' - 1 = (x g - 1)(1 - x),
    below 0 for x above 1); the gain comes back over about 70 ms. The track
    volumes drive each demo's peaks a few dB into it, to a loudness near
    other music with its true peaks under -1 dBFS. */
void addMasterLimiter (QMXPresetChunkManager& workingCopy)
{
    constexpr int kMaster1Slot = 66, kMaster1Index = 18, kHeldFirstWord = 10;
    int16_t* record = workingCopy.getModuleChunk (0, kMaster1Slot);
    if (record == nullptr || EffectSlotLayout::initFxChunk (kLimiter, kMaster1Index, 0, record) <= 0)
        return;
    const auto set = [record] (int id, double x) {
        record[kHeldFirstWord + id] = static_cast<int16_t> (std::lround (std::clamp (x, 0.0, 1.0) * kRawFullScale));
    };
    // The knee 10^(2 x - 2), the output trim 10^(2 x - 1).
    set (LimiterEffectId::Threshold, 1.0);
    set (LimiterEffectId::Output, (kLimiterCeilingDb / 20.0 + 1.0) / 2.0);
    set (LimiterEffectId::Attack, 0.0);
    set (LimiterEffectId::Release, 0.35);
    set (LimiterEffectId::Knee, 0.0);
}
} // namespace

const std::vector<Demo>& demos()
{
    static const std::vector<Demo> list = makeDemos();
    return list;
}

const Demo* findDemo (const juce::String& name)
{
    for (const auto& d : demos())
        if (name == d.name)
            return &d;
    return nullptr;
}

juce::String packedSamplePath (const juce::String& fileName, int track, int layer)
{
    return "Audio\\Drum" + juce::String (track + 1) + "\\Layer" + juce::String (layer + 1) + "\\" + fileName;
}

void buildWorkingCopy (const Demo& demo, QMXPresetChunkManager& workingCopy)
{
    for (int t = 0; t < QMXPresetChunkManager::kTracks; ++t)
    {
        auto& program = *workingCopy.getTrackProgramPreset (t + 1);
        program.setProgramIndex (t + 1);
        if (static_cast<size_t> (t) >= demo.tracks.size())
        {
            program.resetToInstrumentKind (ProgramPayload::kKindAnalog);
            continue;
        }
        const auto& voice = demo.tracks[static_cast<size_t> (t)];
        if (voice.kind == Kind::analog)
            buildAnalogProgram (program, voice, t + 1);
        else
            program.resetToInstrumentKind (voice.kind == Kind::sample ? ProgramPayload::kKindSample
                                                                      : ProgramPayload::kKindPhysicalModel);
        if (voice.insertEffect != 0)
            if (auto* record = program.getInsertEffectRecord (0))
                EffectSlotLayout::initFxChunk (voice.insertEffect, t, 0, record);
        if (voice.kind == Kind::physicalModel)
        {
            // The grid's size: the sample loads read the files of this many
            // rows and columns (without them the pad is silent).
            const auto& grid = drumsynth::physicalModelGrid();
            program.setRecordWord (kSampleOscillatorSlot, kGridRowsWord, static_cast<int> (grid.firstValues.size()));
            program.setRecordWord (kSampleOscillatorSlot, kGridColumnsWord, static_cast<int> (grid.secondValues.size()));
        }
    }

    addMasterLimiter (workingCopy);

    auto& memory = *workingCopy.getPatternRecallInfoReader();
    constexpr int bank = 0;
    for (size_t p = 0; p < demo.patterns.size(); ++p)
    {
        const auto& pat = demo.patterns[p];
        const int number = static_cast<int> (p);
        memory.clearPattern (bank, number, true);
        memory.setPatternLength (bank, number, pat.length);
        for (int t = 0; t < QMXPatternRecallInfoReader::kTracks; ++t)
            for (int s = 0; s < pat.length; ++s)
                if (const int v = pat.velocity[static_cast<size_t> (t)][static_cast<size_t> (s)]; v > 0)
                    memory.setStepTrig (bank, number, s, t, v);
    }
    memory.setChainLength (static_cast<int> (demo.chain.size()));
    for (size_t i = 0; i < demo.chain.size(); ++i)
        memory.setChainEntry (static_cast<int> (i), demo.chain[i]);
}

/** How id's translation at v meets the module images: 1 every write lands
    on the word the image holds, 0 one does not, -1 no write to check (a
    cable, an absent module, a missing word or nothing at all). The first
    write's raw value and its image word (both signed) come back too. */
int imageMatch (QMXParameterModel& model, QMXPresetChunkManager& workingCopy, int id, float v, int& firstRaw,
                int& firstWord)
{
    ParameterTarget targets[ParameterModelInterface::kMaxTargets];
    int32_t index = 0, format = 0;
    float display = 0.0f;
    model.toModuleMessages (id, v, targets, index, display, format);
    int result = -1;
    firstRaw = firstWord = 0;
    for (const auto& t : targets)
    {
        if (t.isEmpty())
            continue;
        if (t.kind() != 0)
            return -1;
        // A track's absent module is never loaded: its record plays nothing.
        if (t.owner() > 0)
        {
            int length = 0;
            auto* program = workingCopy.getTrackProgramPreset (t.owner());
            const int16_t* record = program != nullptr ? program->getRecord (t.slot(), length) : nullptr;
            if (record == nullptr || length <= ChunkWord::SynthType || getRecordFirstDataWord (record) < 0)
                return -1;
        }
        const int word = workingCopy.getChunkWord (t.owner(), t.slot(), t.parameter());
        if (word < 0)
            return -1;
        if (result == -1)
        {
            firstRaw = t.raw();
            firstWord = static_cast<int16_t> (word);
        }
        if (static_cast<uint16_t> (t.raw()) != word)
            result = 0;
        else if (result == -1)
            result = 1;
    }
    return result;
}

bool isGridSizeParameter (int id) noexcept
{
    using namespace TrackSampleLoads;
    return id >= kGridRowsParameterBase && id < kGridColumnsParameterBase + QMXPresetChunkManager::kTracks;
}

/** The stored parameter values the module images hold, through the model's
    own translation: a load applies every stored value, so a value that
    disagrees with the image would replace the sound the project was made
    with. Ids whose default already translates to the image keep it; the
    others take the value in 0..1 that translates to it, when there is one. */
void storeImageParameters (QMXPresetChunkManager& workingCopy)
{
    auto* handler = workingCopy.getParameterHandler();
    QMXParameterModel model (nullptr);
    model.setChunkManager (&workingCopy);
    for (int id = 0; id < QMXPresetChunkManager::kStoredParameters; ++id)
    {
        int raw = 0, wanted = 0, low = 0, high = 0;
        if (imageMatch (model, workingCopy, id, handler->getValue (id), raw, wanted) != 0
            || imageMatch (model, workingCopy, id, 0.0f, low, wanted) < 0
            || imageMatch (model, workingCopy, id, 1.0f, high, wanted) < 0)
            continue;
        // The first write's raw value against its image word, searched along
        // v in whichever direction it runs.
        const bool rising = high >= low;
        double a = 0.0, b = 1.0;
        for (int i = 0; i < 40; ++i)
        {
            const double mid = 0.5 * (a + b);
            int word = 0;
            imageMatch (model, workingCopy, id, static_cast<float> (mid), raw, word);
            if ((raw < wanted) == rising)
                a = mid;
            else
                b = mid;
        }
        bool found = false;
        for (const double v : { b, a })
            if (int word = 0; ! found && imageMatch (model, workingCopy, id, static_cast<float> (v), raw, word) == 1)
            {
                handler->setValue (id, static_cast<float> (v));
                found = true;
            }
        // A sample player's grid rows and columns store the number itself,
        // which no value in 0..1 reaches (without it the loads read no file).
        if (int word = 0; ! found && isGridSizeParameter (id)
                          && imageMatch (model, workingCopy, id, static_cast<float> (wanted), raw, word) == 1)
            handler->setValue (id, static_cast<float> (wanted));
    }
}

/** Stores v for id and writes what its translation sends into the module
    images, so the project's values and its images agree. */
void storeParameter (QMXParameterModel& model, QMXPresetChunkManager& workingCopy, int id, float v)
{
    ParameterTarget targets[ParameterModelInterface::kMaxTargets];
    int32_t index = 0, format = 0;
    float display = 0.0f;
    model.toModuleMessages (id, v, targets, index, display, format);
    for (const auto& t : targets)
        if (! t.isEmpty() && t.kind() == 0)
            workingCopy.setChunkWord (t.owner(), t.slot(), t.parameter(), t.raw());
    workingCopy.getParameterHandler()->setValue (id, v);
}

/** The demo's mix: each track's pan and volume, and song mode on where a
    song chain follows the first pattern. */
void storeMix (const Demo& demo, QMXPresetChunkManager& workingCopy)
{
    constexpr int kTrackVolume = 39, kTrackPan = 57, kTrackFilterCutoff = 191, kSongMode = 2566;
    QMXParameterModel model (nullptr);
    model.setChunkManager (&workingCopy);
    for (size_t t = 0; t < demo.tracks.size(); ++t)
    {
        const int track = static_cast<int> (t);
        storeParameter (model, workingCopy, kTrackPan + track, demo.tracks[t].pan);
        // The volume's display: 114 x - 90 dB.
        const double db = demo.trackVolumeDb + demo.tracks[t].volumeDb;
        storeParameter (model, workingCopy, kTrackVolume + track, static_cast<float> ((db + 90.0) / 114.0));
        if (demo.tracks[t].filterCutoff < 1.0f)
            storeParameter (model, workingCopy, kTrackFilterCutoff + track, demo.tracks[t].filterCutoff);
    }
    workingCopy.getParameterHandler()->setValue (kSongMode, demo.chain.size() > 1 ? 1.0f : 0.0f);
    // The master limiter plays: a kit effect's own bypass starts on.
    constexpr int kMaster1Bypass = 753;
    storeParameter (model, workingCopy, kMaster1Bypass, 0.0f);
}

void describePreset (const Demo& demo, QMXPreset& preset)
{
    preset.setIds (factoryId (demo));
    preset.setName (demo.name);
    preset.setAttribute (KorvanePreset::kFactUser, "Factory", false);
    preset.setAttribute (KorvanePreset::kDemo, "False", false);
    preset.setAttribute (QMXPreset::kEditionAttribute, QMXPreset::kEditionTag, false);
    preset.setAttribute (QMXPreset::kAuthorImageAttribute, juce::String (demo.name) + ".png", false);
    preset.setAttribute ("Style", demo.style, false);
    preset.setAttribute ("Tempo", juce::String (demo.bpm), false);

    for (size_t t = 0; t < demo.tracks.size(); ++t)
    {
        const auto& voice = demo.tracks[t];
        const int track = static_cast<int> (t);
        // Without a type the pads, tiles and edit view of a loaded kit name no drum.
        preset.setInstrumentAttribute (track, QMXPresetNaming::kDrum, juce::String (voice.drumType), false);
        switch (voice.kind)
        {
            case Kind::analog:
                preset.setInstrumentAttribute (track, QMXPreset::kGenerator, "Analog", false);
                for (int m = 0; m < static_cast<int> (std::size (kAnalogMacroNames)); ++m)
                    preset.setInstrumentAttribute (track, "AssignParameter_" + juce::String (m), kAnalogMacroNames[m],
                                                   false);
                break;
            case Kind::sample:
                preset.setInstrumentAttribute (track, QMXPreset::kGenerator, "Sample", false);
                // The sample template's macros, named as a new project names them.
                for (int m = 0; m < QMXPreset::kSampleLayers; ++m)
                    preset.setInstrumentAttribute (track, "AssignParameter_" + juce::String (m),
                                                   QMXPresetNaming::kSampleMacroNames[m], false);
                for (int k = 0; k < kLayers; ++k)
                {
                    preset.setInstrumentAttribute (track, QMXPreset::packedKey (k), "True", false);
                    preset.setInstrumentAttribute (track, QMXPreset::pathKey (k),
                                                   packedSamplePath (juce::String (voice.sound) + ".wav", track, k), false);
                }
                break;
            case Kind::physicalModel:
                preset.setInstrumentAttribute (track, QMXPreset::kGenerator, "Physical Model", false);
                preset.setInstrumentAttribute (track, QMXPreset::kSamplePacked, "True", false);
                preset.setInstrumentAttribute (track, QMXPreset::kRootPath, packedSetFolder (voice, track), false);
                // The recorded values of each row and column of the grid.
                {
                    const auto& grid = drumsynth::physicalModelGrid();
                    for (size_t row = 0; row < grid.firstValues.size(); ++row)
                        preset.setInstrumentAttribute (track, "PARAM1_SAMPLE_VAL_" + juce::String (static_cast<int> (row)),
                                                       juce::String (grid.firstValues[row]), false);
                    for (size_t column = 0; column < grid.secondValues.size(); ++column)
                        preset.setInstrumentAttribute (track, "PARAM2_SAMPLE_VAL_" + juce::String (static_cast<int> (column)),
                                                       juce::String (grid.secondValues[column]), false);
                }
                break;
        }
    }
}

juce::Image drawAuthorImage (const Demo& demo)
{
    constexpr int size = 256;
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (demo.colour.brighter (0.4f), 0.0f, 0.0f, demo.colour.darker (0.8f),
                                             0.0f, static_cast<float> (size), false));
    g.fillAll();

    // The first pattern's grid: one cell per step and track, lit by velocity.
    const auto& first = demo.patterns.front();
    const int rows = static_cast<int> (demo.tracks.size());
    const float margin = 16.0f;
    const float cellW = (size - 2.0f * margin) / static_cast<float> (first.length);
    const float cellH = (size - 2.0f * margin) / static_cast<float> (rows);
    for (int t = 0; t < rows; ++t)
        for (int s = 0; s < first.length; ++s)
        {
            const int v = first.velocity[static_cast<size_t> (t)][static_cast<size_t> (s)];
            const auto cell = juce::Rectangle<float> (margin + s * cellW, margin + t * cellH, cellW, cellH).reduced (1.5f);
            g.setColour (v > 0 ? juce::Colours::white.withAlpha (0.35f + 0.65f * static_cast<float> (v) / 127.0f)
                               : juce::Colours::black.withAlpha (0.25f));
            g.fillRoundedRectangle (cell, std::min (cellW, cellH) * 0.2f);
        }
    return image;
}

juce::Image drawDefaultProjectImage()
{
    constexpr int size = 256;
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3f44), 0.0f, 0.0f, juce::Colour (0xff15181b), 0.0f,
                                             static_cast<float> (size), false));
    g.fillAll();
    // Sixteen pads, four by four, the downbeats lit.
    const float pad = size / 4.0f;
    for (int i = 0; i < 16; ++i)
    {
        const auto cell = juce::Rectangle<float> ((i % 4) * pad, (i / 4) * pad, pad, pad).reduced (10.0f);
        g.setColour (i % 4 == 0 ? juce::Colour (0xffe67e22) : juce::Colour (0xff5d6d7e));
        g.fillRoundedRectangle (cell, 8.0f);
    }
    return image;
}

const juce::StringArray& drumIconFolders()
{
    static const juce::StringArray folders { "BD", "SD", "CH", "OH", "HT", "MT", "LT",
                                             "CR", "CP", "RS", "RD", "PERC", "FX" };
    return folders;
}

juce::Image drawDrumIcon (const juce::String& folder, int width, int height)
{
    // A family's colour: kicks, snares and hands, hats, toms, cymbals, the rest.
    const auto colour = folder == "BD"                                   ? juce::Colour (0xffb8322a)
                      : folder == "SD" || folder == "CP" || folder == "RS" ? juce::Colour (0xffd9822b)
                      : folder == "CH" || folder == "OH"                 ? juce::Colour (0xffc9b431)
                      : folder.endsWith ("T")                            ? juce::Colour (0xff2f8f83)
                      : folder == "CR" || folder == "RD"                 ? juce::Colour (0xffa88b3c)
                      : folder == "PERC"                                 ? juce::Colour (0xff3f7fbf)
                                                                         : juce::Colour (0xff7d4fb3);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const bool large = width > 40;
    const auto plate = image.getBounds().toFloat().reduced (large ? 3.0f : 1.0f);
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.35f), 0.0f, plate.getY(), colour.darker (0.6f), 0.0f,
                                             plate.getBottom(), false));
    g.fillRoundedRectangle (plate, static_cast<float> (height) * 0.18f);
    // A drum head behind the letters.
    const float head = plate.getHeight() * 0.8f;
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillEllipse (juce::Rectangle<float> (head * (large ? 1.6f : 1.0f), head).withCentre (plate.getCentre()));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (static_cast<float> (height) * (large ? 0.4f : 0.45f), juce::Font::bold));
    g.drawFittedText (folder, plate.toNearestInt().reduced (large ? 8 : 2, 0), juce::Justification::centred, 1, 0.5f);
    return image;
}

juce::Result writeDefaultDrumIcons (const juce::File& resources)
{
    const auto folder = resources.getChildFile ("Icons").getChildFile ("default");
    for (const auto& type : drumIconFolders())
    {
        if (auto r = writePng (drawDrumIcon (type, 32, 32), folder.getChildFile (type + "_32x32.png")); r.failed())
            return r;
        if (auto r = writePng (drawDrumIcon (type, 224, 125), folder.getChildFile (type + "_224x125.png")); r.failed())
            return r;
    }
    return juce::Result::ok();
}

juce::Result writeFactoryContent (const juce::File& samples, const juce::File& library, const juce::File& resources)
{
    for (const auto& demo : demos())
    {
        // A store of its own, so the project saves the values its modules
        // hold; its preferences go to a scratch file.
        juce::TemporaryFile prefs;
        QMXParameterHandler parameters (0, prefs.getFile());
        QMXPresetChunkManager workingCopy (&parameters);
        buildWorkingCopy (demo, workingCopy);
        storeImageParameters (workingCopy);
        storeMix (demo, workingCopy);
        QMXPreset preset (nullptr, QMXPresetManager::kTypeTag, QMXPresetManager::kExtension, library);
        describePreset (demo, preset);

        const auto folder = library.getChildFile ("Factory").getChildFile (presetPathComponent (demo.name));
        if (! folder.createDirectory())
            return juce::Result::fail ("cannot make " + folder.getFullPathName());
        if (auto r = packSamples (demo, samples, folder); r.failed())
            return r;
        if (auto r = writePng (drawAuthorImage (demo), folder.getChildFile (juce::String (demo.name) + ".png"));
            r.failed())
            return r;
        if (auto r = preset.setFileAndSave (&workingCopy, folder.getChildFile (preset.getFileName())); r.failed())
            return r;
    }
    if (auto r = writePreferredPreset (*findDemo (kPreferredDemo), library); r.failed())
        return r;
    if (auto r = writeDefaultDrumIcons (resources); r.failed())
        return r;
    return writePng (drawDefaultProjectImage(), resources.getChildFile ("Project").getChildFile ("DefaultProject.png"));
}

} // namespace KORVANE_TAVIK_LOWBREL::factory
