/*
 * Builds test programs in presets and carries them into a kernel the way a running host would:
 * each stored record becomes an engine state image, and the images go through the kernel's proxy
 * piece by piece. The caller supplies a drain callback, run whenever a push is refused or an event
 * is awaited, so that the other end can make progress. A track load is bracketed by a begin and an
 * end message, each confirmed by an event before the load goes on. The project loaders stack on
 * this: kit data first, then tracks, then steps or a sample, giving up at the first failure with
 * whatever was already sent left in place.
 */
#include "engine/testing/TestProject.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/program/ProgramPayload.h"
#include "engine/kernel/ProgramLoad.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/filters/VoiceFilter.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Lfo.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/Vca.h"
#include "vocabulary/Connection.h"
#include "modules/registry/ModuleOps.h"
#include "modules/samples/SampleServer.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL::test
{

// The oscillator feeds both VCAs, the envelope opens them, and the keyboard supplies pitch to the
// one and the trigger to the other. The preset is reset to the analog kind before anything is
// added, so call this first and put variations on top, as setOneShotDecay and
// FilterLfoProgram::build do.
void buildAnalogProgram (QMXProgramPreset& preset, int trackNumber)
{
    using S = AnalogSlots;
    preset.setProgramIndex (trackNumber);
    preset.resetToInstrumentKind (ProgramPayload::kKindAnalog);
    preset.addModule (S::oscillator, 0, 200, 200);
    preset.addModule (S::envelope, 0, 400, 170);
    preset.setRecordWord (S::envelope, EnvelopeWord::Attack, 0);
    // This word and NoSustain are the two that setOneShotDecay turns round: full level and 0 here,
    // level 0 and 1 there.
    preset.setRecordWord (S::envelope, EnvelopeWord::DecayLevel, kRawFullScale);
    preset.setRecordWord (S::envelope, EnvelopeWord::NoSustain, 0);
    preset.setRecordWord (S::envelope, EnvelopeWord::Release, 0);
    // A keyboard voice: poly play (a note off releases it), and no analog
    // drift, which would detune oscillator 1 by some cents.
    preset.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::PlayMode, 0);
    preset.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::UnisonDetune, 0);

    // The key follow is a signed pitch: a unipolar cable would add half
    // its range (24 semitones).
    preset.addConnection (S::keyboard, KeyboardOutput::FirstKeyFollow, S::oscillator, OscillatorInput::FM,
                          kRawFullScale, 0, static_cast<int> (ConnectionPolarity::Bipolar), 0);
    preset.addConnection (S::keyboard, KeyboardOutput::Trig, S::envelope, EnvelopeInput::Trig, kRawFullScale, 0, 0, 0);
    // Both sides get identical cables. FilterLfoProgram::build removes the audio pair again by
    // these same endpoints, so a change to the routing here has to be made there too.
    for (int vca : { S::leftVca, S::rightVca })
    {
        preset.addConnection (S::oscillator, 0, vca, VcaInput::Audio, kRawFullScale, 0, 0, 0);
        preset.addConnection (S::envelope, 0, vca, VcaInput::Env, kRawFullScale, 0, 0, 0);
    }
}

// Overwrites the envelope words that buildAnalogProgram has set, so it has to run after it; in the
// other order the build would put the held envelope back.
void setOneShotDecay (QMXProgramPreset& preset, int decayRaw)
{
    preset.setRecordWord (AnalogSlots::envelope, EnvelopeWord::DecayLevel, 0);
    preset.setRecordWord (AnalogSlots::envelope, EnvelopeWord::Decay, decayRaw);
    preset.setRecordWord (AnalogSlots::envelope, EnvelopeWord::NoSustain, 1);
}

void FilterLfoProgram::build (QMXProgramPreset& preset, int trackNumber)
{
    using S = AnalogSlots;
    buildAnalogProgram (preset, trackNumber);
    // The direct audio cables go before the filter is wired in. Left in place, they would keep the
    // unfiltered oscillator connected to the VCAs beside the filter's output.
    for (int vca : { S::leftVca, S::rightVca })
        preset.removeConnection (S::oscillator, 0, vca, VcaInput::Audio);
    preset.addModule (kFilterSlot, 0, kFilterCorner[0], kFilterCorner[1]);
    preset.setRecordWord (kFilterSlot, VoiceFilterId::Cutoff, kCutoffRaw);
    preset.setRecordWord (kFilterSlot, VoiceFilterId::Resonance, 0);
    preset.addConnection (S::oscillator, 0, kFilterSlot, 0, kRawFullScale, 0, 0, 0);
    for (int vca : { S::leftVca, S::rightVca })
        preset.addConnection (kFilterSlot, 0, vca, VcaInput::Audio, kRawFullScale, 0, 0, 0);
    // The LFO is placed and set up but gets no cable here; a caller that wants modulation adds the
    // connection itself.
    preset.addModule (kLfoSlot, 0, kLfoCorner[0], kLfoCorner[1]);
    preset.setRecordWord (kLfoSlot, LfoId::Rate, kLfoRateRaw);
    preset.setRecordWord (kLfoSlot, LfoId::Shape, LfoShape::Sine);
    // Four columns, two rows: no box covers another's pins.
    const int corners[][3] = { { S::keyboard, 130, 200 }, { S::oscillator, 290, 200 }, { S::envelope, 290, 460 },
                               { S::leftVca, 640, 200 }, { S::rightVca, 640, 460 } };
    for (const auto& c : corners)
        preset.setModulePosition (c[0], c[1], c[2]);
}

// Makes the byte image that a push sends: a zeroed buffer of the module type's state size, a
// header, then the module's own load reading the record's words into it. An empty result means the
// type's state is too small to hold a header; pushProgramData skips such a slot, while pushKitData
// fails on it.
std::vector<uint8_t> loadedImage (int slot, const int16_t* record, int lengthWords, int trackNumber)
{
    const int type = moduleTypeOfSlot (slot);
    std::vector<uint8_t> image (static_cast<size_t> (getModuleEngineStateSize (type)), 0);
    if (image.size() < sizeof (ModuleEngineState))
        return {};
    ModuleEngineState header {};
    initEngineStateHeader (header, nullptr, type, moduleInstanceOfSlot (slot), moduleKindOfSlot (slot), slot, trackNumber);
    // The header goes in before the load and the loaded flag after it. Copied later, the header
    // would overwrite that flag and anything the load had written to those fields.
    std::memcpy (image.data(), &header, sizeof header);
    auto* state = reinterpret_cast<ModuleEngineState*> (image.data());
    callModuleLoad (type, StoredWords (record, static_cast<size_t> (lengthWords)), lengthWords, state, nullptr);
    setEngineStateLoaded (*state, true);
    return image;
}

// Tries the push up to 64 times with a drain after each refusal. A full queue and a lasting error
// look the same here, so the latter costs 64 drains before false comes back. The push must be
// repeatable, since the same call is made again unchanged.
bool pushWithRoom (const std::function<bool()>& push, const std::function<void()>& drain)
{
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        if (push())
            return true;
        drain();
    }
    return false;
}

bool pushProgramData (AudioKernelProxy& proxy, QMXProgramPreset& preset, int trackNumber,
                      const std::function<void()>& drain, bool rawCopy)
{
    // Narrows the track to a single key: track 1 answers note 60, track 2 note 61. It is written
    // before the loop reads the records, and it stays in the caller's preset afterwards.
    preset.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::LoNote, 59 + trackNumber);
    preset.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::HiNote, 59 + trackNumber);
    for (int slot = 0; slot < QMXProgramPreset::kProgramSlots; ++slot)
    {
        int length = 0;
        const int16_t* record = preset.getRecord (slot, length);
        // Only a present record goes out (first data word not negative).
        if (record == nullptr || length <= ChunkWord::SynthType || getRecordFirstDataWord (record) < 0)
            continue;
        const std::vector<uint8_t> image = loadedImage (slot, record, length, trackNumber);
        if (image.empty())
            continue;
        if (! pushWithRoom ([&] { return proxy.pushModuleData (moduleTypeOfSlot (slot), moduleKindOfSlot (slot), trackNumber,
                                                               moduleInstanceOfSlot (slot), image.data(),
                                                               static_cast<int> (image.size()), rawCopy); },
                            drain))
            return false;
    }

    // The cable message is a zeroed head followed by the connection records end to end. It is sent
    // even without cables, as the head alone.
    std::vector<uint8_t> cables (QMXProgramPreset::kConnectionHeadBytes, 0);
    const auto* records = reinterpret_cast<const uint8_t*> (preset.getConnectionRecords());
    const int count = preset.getConnectionCount();
    if (count > 0 && records != nullptr)
        cables.insert (cables.end(), records, records + count * static_cast<int> (sizeof (Connection)));
    return pushWithRoom ([&] { return proxy.pushModuleData (moduleTypeOfSlot (QMXProgram::kConnectionsSlot),
                                                            kLevelProgramInfrastructure, trackNumber, 0, cables.data(),
                                                            static_cast<int> (cables.size()), rawCopy); },
                         drain);
}

bool pushKitData (AudioKernelProxy& proxy, QMXProjectPreset& project, const std::function<void()>& drain)
{
    // The slots go out in the order listed, which is not ascending (76 goes before 75, for
    // example), and 70 and 72 are not among them.
    constexpr int kOrder[] = { 73, 71, 63, 64, 65, 55, 56, 57, 58, 59, 60, 61, 62, 66, 67, 68, 69, 74, 76, 75 };
    for (int slot : kOrder)
    {
        const int16_t* record = project.getSectionRecord (slot);
        if (record == nullptr)
            return false;
        const std::vector<uint8_t> image = loadedImage (slot, record, QMXProjectPreset::getSectionRecordLength (slot), 0);
        // Effect images are the exception, pushed with rawCopy false; the other kit types go as
        // raw copies.
        const bool rawCopy = moduleTypeOfSlot (slot) != typeCode (ModuleType::Effect);
        if (image.empty()
            || ! pushWithRoom ([&] { return proxy.pushModuleData (moduleTypeOfSlot (slot), kLevelKit, 0,
                                                                  moduleInstanceOfSlot (slot), image.data(),
                                                                  static_cast<int> (image.size()), rawCopy); },
                               drain))
            return false;
    }
    return true;
}

// An event's second word holds the kind in its low byte and a value above it: 0x0305 is kind 5
// with value 3. Events of other kinds popped on the way are discarded, and those behind the match
// stay queued. Returns -1 when `limit` drains bring no match.
int drainUntilEvent (AudioKernelProxy& proxy, uint32_t kind, const std::function<void()>& drain, int limit)
{
    for (int b = 0; b < limit; ++b)
    {
        drain();
        CommandMessage event;
        while (proxy.popEvent (event))
            if ((event.words[1] & 0xFF) == kind)
                return static_cast<int> (event.words[1] >> 8);
    }
    return -1;
}

namespace
{
/** Loads a program on one track, through the track load protocol. */
bool loadTrack (QMXSoftwareKernel& kernel, int trackNumber, QMXProgramPreset& preset, const std::function<void()>& drain)
{
    // Track numbers start at 1 and mask bits at 0, so track 3 is bit 2, value 4.
    const int trackBit = 1 << (trackNumber - 1);
    AudioKernelProxy& proxy = kernel.kernelProxy();
    // The loaded event has to name exactly this track; a timeout's -1 fails the same comparison.
    // No module data is pushed until it has arrived.
    if (! proxy.pushBeginProgramLoad (trackNumber)
        || drainUntilEvent (proxy, TrackLoad::kTracksLoadedEvent, drain) != trackBit)
        return false;
    if (! pushProgramData (proxy, preset, trackNumber, drain))
        return false;
    // The ready event names every ready track, those loaded before too.
    if (! proxy.pushEndProgramLoad (trackNumber))
        return false;
    const int ready = drainUntilEvent (proxy, TrackLoad::kTracksReadyEvent, drain);
    // The sign test comes first because a timeout's -1 has every bit set and would pass the mask
    // test. With tracks 1 and 2 ready the value is 3, and bit 2 is found in it for track 2.
    return ready > 0 && (ready & trackBit) != 0 && kernel.isTrackActive (trackNumber - 1);
}

// A decay of 0 keeps the held envelope; a positive one makes the sound a one-shot.
bool loadAnalogTrack (QMXSoftwareKernel& kernel, int trackNumber, int oneShotDecayRaw, const std::function<void()>& drain)
{
    QMXProgramPreset preset;
    buildAnalogProgram (preset, trackNumber);
    if (oneShotDecayRaw > 0)
        setOneShotDecay (preset, oneShotDecayRaw);
    return loadTrack (kernel, trackNumber, preset, drain);
}
} // namespace

bool StepsProject::load (QMXSoftwareKernel& kernel, QMXPatternRecallInfoReader& patterns,
                         const std::function<void()>& drain)
{
    if (! KitProject::load (kernel, drain) || ! loadAnalogTrack (kernel, kTrackNumber, kDecayRaw, drain))
        return false;
    // Steps are written only once kit and track are in, so a failed load leaves the patterns
    // untouched. The pattern memory counts tracks from 0, hence the subtraction.
    for (int step : kSteps)
        patterns.setStepTrig (kBank, kPattern, step, kTrackNumber - 1, kVelocity);
    return true;
}

bool KitProject::load (QMXSoftwareKernel& kernel, const std::function<void()>& drain)
{
    QMXProjectPreset project;
    return pushKitData (kernel.kernelProxy(), project, drain);
}

bool AllTracksProject::load (QMXSoftwareKernel& kernel, const std::function<void()>& drain)
{
    if (! KitProject::load (kernel, drain))
        return false;
    // Tracks load one after another, each confirmed ready before the next begins. A failure leaves
    // the earlier ones loaded.
    for (int trackNumber = 1; trackNumber <= kTracks; ++trackNumber)
        if (! loadAnalogTrack (kernel, trackNumber, 0, drain))
            return false;
    return true;
}

bool SampleProject::load (QMXSoftwareKernel& kernel, const char* path, const std::function<void()>& drain,
                          bool kitProgram)
{
    QMXProgramPreset preset;
    preset.setProgramIndex (kTrackNumber);
    const int kind = kitProgram ? ProgramPayload::kKindSample : ProgramPayload::kKindPhysicalModel;
    // The order matters: the preset must take its kind before loadTrack reads its records. The
    // file is checked only later, so a bad path returns false with kit and track already loaded.
    if (! KitProject::load (kernel, drain) || preset.resetToInstrumentKind (kind) < 0
        || ! loadTrack (kernel, kTrackNumber, preset, drain))
        return false;
    auto* server = kernel.sampleServer();
    auto* program = kernel.program (kTrackNumber - 1);
    const juce::File file (juce::String::fromUTF8 (path));
    if (server == nullptr || program == nullptr || ! file.existsAsFile())
        return false;
    // The engine is not running here, so the assignment is made on this
    // thread as the product command would make it in a block.
    constexpr int kFirstLayerSlot = 32;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk()
        || ! server->assignSample (kTrackNumber - 1, 0, 0, 0, stream.get(), program->moduleState (kFirstLayerSlot), nullptr))
        return false;
    // Ownership is given up only after the assignment has succeeded, as the server goes on using
    // the stream. On the failing returns above, the unique_ptr still deletes it.
    stream.release();
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
