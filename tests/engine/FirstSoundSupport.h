#pragma once

#include "data/chunks/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "modules/registry/ModuleRegistry.h"
#include "data/program/ProgramPayload.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/QMXProgram.h"
#include "modules/engine/ModuleEngineState.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/Vca.h"
#include "modules/graph/Connection.h"
#include "modules/registry/ModuleOps.h"
#include "modules/registry/ModuleSlot.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** Slots of the analog voice. */
struct AnalogSlots
{
    static constexpr int keyboard = 0;
    static constexpr int oscillator = 1;
    static constexpr int envelope = 14;
    static constexpr int leftVca = 20;
    static constexpr int rightVca = 21;
};

/** The analog program: Keyboard -> Oscillator -> Envelope -> both Vcas (Vca 0
    panned hard left, Vca 1 hard right, as the bare program places them), a
    saw at the default tune, an envelope that holds full level while the key
    is down. Built with the editor's own program operations. */
inline void buildAnalogProgram (QMXProgramPreset& preset, int trackNumber)
{
    using S = AnalogSlots;
    preset.setProgramIndex (trackNumber);
    preset.resetToInstrumentKind (ProgramPayload::kKindAnalog);
    preset.addModule (S::oscillator, 0, 200, 200);
    preset.addModule (S::envelope, 0, 400, 170);
    preset.setRecordWord (S::envelope, EnvelopeWord::Attack, 0);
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
    for (int vca : { S::leftVca, S::rightVca })
    {
        preset.addConnection (S::oscillator, 0, vca, VcaInput::Audio, kRawFullScale, 0, 0, 0);
        preset.addConnection (S::envelope, 0, vca, VcaInput::Env, kRawFullScale, 0, 0, 0);
    }
}

/** An engine-state image of a slot as the GUI side makes it: the header,
    the stored record's load, the loaded flag. Empty when the type keeps no
    state. */
inline std::vector<uint8_t> loadedImage (int slot, const int16_t* record, int lengthWords, int trackNumber)
{
    const int type = moduleTypeOfSlot (slot);
    std::vector<uint8_t> image (static_cast<size_t> (getModuleEngineStateSize (type)), 0);
    if (image.size() < sizeof (ModuleEngineState))
        return {};
    ModuleEngineState header {};
    initEngineStateHeader (header, nullptr, type, moduleInstanceOfSlot (slot), moduleKindOfSlot (slot), slot, trackNumber);
    std::memcpy (image.data(), &header, sizeof header);
    auto* state = reinterpret_cast<ModuleEngineState*> (image.data());
    callModuleLoad (type, StoredWords (record, static_cast<size_t> (lengthWords)), lengthWords, state, nullptr);
    setEngineStateLoaded (*state, true);
    return image;
}

/** Pushes until the ring takes it, running `drain` (a block of the engine)
    while it is full; false when it never did. */
inline bool pushWithRoom (const std::function<bool()>& push, const std::function<void()>& drain)
{
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        if (push())
            return true;
        drain();
    }
    return false;
}

/** A track's module data as the GUI side sends it between begin and end
    load: the header's note range set to the track's note, the image of each
    slot whose record is present, then the cables. The GUI side sends them
    as raw copies (0xC8); rawCopy false sends 0xC7 pieces. */
inline bool pushProgramData (AudioKernelProxy& proxy, QMXProgramPreset& preset, int trackNumber,
                             const std::function<void()>& drain, bool rawCopy = true)
{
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

/** The project's kit-level chunks sent as kit-level (track 0) module data
    in the order and with the variants of a project load: settings, levels,
    the mixers, the dual filters, the four effects (0xC7, so they are set up
    again), the stereo filter, the beat repeater and the top settings. */
inline bool pushKitData (AudioKernelProxy& proxy, QMXProjectPreset& project, const std::function<void()>& drain)
{
    constexpr int kOrder[] = { 73, 71, 63, 64, 65, 55, 56, 57, 58, 59, 60, 61, 62, 66, 67, 68, 69, 74, 76, 75 };
    for (int slot : kOrder)
    {
        const int16_t* record = project.getSectionRecord (slot);
        if (record == nullptr)
            return false;
        const std::vector<uint8_t> image = loadedImage (slot, record, QMXProjectPreset::getSectionRecordLength (slot), 0);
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

/** Frequency from the rising zero crossings (interpolated) after `skip`. */
inline double zeroCrossingHz (const std::vector<float>& x, size_t skip, double rate)
{
    std::vector<double> crossings;
    double mean = 0.0;
    for (size_t i = skip; i < x.size(); ++i)
        mean += static_cast<double> (x[i]);
    mean /= static_cast<double> (x.size() - skip);
    for (size_t i = skip + 1; i < x.size(); ++i)
    {
        const double a = static_cast<double> (x[i - 1]) - mean;
        const double b = static_cast<double> (x[i]) - mean;
        if (a < 0.0 && b >= 0.0)
            crossings.push_back (static_cast<double> (i - 1) - a / (b - a));
    }
    if (crossings.size() < 2)
        return 0.0;
    return rate * static_cast<double> (crossings.size() - 1) / (crossings.back() - crossings.front());
}

inline double rms (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return x.size() > from ? std::sqrt (sum / static_cast<double> (x.size() - from)) : 0.0;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
