#include "plugin/WorkingCopyEngineLoad.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/commands/CommandParser.h"
#include "engine/kernel/ProgramLoad.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/Connection.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "plugin/QMXPresetChunkManager.h"

#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** Kit-level chunks in the order of a project load. */
constexpr int kKitOrder[] = { 73, 71, 63, 64, 65, 55, 56, 57, 58, 59, 60, 61, 62, 66, 67, 68, 69, 74, 76, 75 };
/** Blocks to wait for one answer of the engine. */
constexpr int kAnswerBlocks = 64;
/** An end-load the engine refuses (voices still sound on the track) is
    repeated this often, a few blocks apart, before the load gives up. */
constexpr int kEndLoadBlocks = 256;
constexpr int kEndLoadRepeatBlocks = 8;
/** Tries to find room in ring 1 before a step counts as refused. */
constexpr int kPushTries = 64;
/** Pads 1..16 are notes 60..75. */
constexpr int kFirstPadNote = 60;

/** The engine-state image of a record as the GUI side makes it: header,
    the type's load of the record, the loaded flag. */
std::vector<uint8_t> loadedImage (int slot, const int16_t* record, int lengthWords, int trackNumber)
{
    const int type = moduleTypeOfSlot (slot);
    std::vector<uint8_t> image (static_cast<size_t> (getModuleEngineStateSize (type)), 0);
    if (image.size() < sizeof (ModuleEngineState))
        return {};
    auto* state = reinterpret_cast<ModuleEngineState*> (image.data());
    initEngineStateHeader (*state, nullptr, type, moduleInstanceOfSlot (slot), moduleKindOfSlot (slot), slot,
                           trackNumber);
    callModuleLoad (type, StoredWords (record, static_cast<size_t> (lengthWords)), lengthWords, state, nullptr);
    setEngineStateLoaded (*state, true);
    return image;
}

constexpr int kMixer20Type = 33;
/** Each of a Mixer20's 20 channels' destination: state words 8, 12, ..., 84. */
constexpr int kMixerChannels = 20;
constexpr int kFirstChannelFloat = 8;
constexpr int kChannelFloats = 4;

/** With `kept`, the working copy's block of the slot takes the image too:
    the module windows draw and name what the engine plays from it. */
bool pushImage (AudioKernelProxy& proxy, const ModulePushStep& push, int slot, int level, int trackNumber,
                const int16_t* record, int lengthWords, bool rawCopy, bool clearChannels = false,
                ModuleEngineState* kept = nullptr)
{
    auto image = loadedImage (slot, record, lengthWords, trackNumber);
    if (image.empty())
        return true;
    if (kept != nullptr)
        std::memcpy (kept, image.data(), image.size());
    if (clearChannels)
    {
        const size_t last = static_cast<size_t> (kFirstChannelFloat + kChannelFloats * (kMixerChannels - 1));
        if (image.size() >= (last + 1) * sizeof (float))
            for (int c = 0; c < kMixerChannels; ++c)
            {
                const float zero = 0.0f;
                std::memcpy (image.data() + (kFirstChannelFloat + kChannelFloats * c) * sizeof (float), &zero,
                             sizeof zero);
            }
    }
    return push ([&] { return proxy.pushModuleData (moduleTypeOfSlot (slot), level, trackNumber,
                                                    moduleInstanceOfSlot (slot), image.data(),
                                                    static_cast<int> (image.size()), rawCopy); });
}

class Loader
{
public:
    Loader (QMXSoftwareKernel& kernel, const std::function<void()>& render)
        : mProxy (kernel.kernelProxy()), mRender (render)
    {
    }

    bool push (const std::function<bool()>& step)
    {
        for (int attempt = 0; attempt < kPushTries; ++attempt)
        {
            if (step())
                return true;
            mRender();
        }
        return false;
    }

    /** The mask of the first event of `kind` within `blocks`, or -1. */
    int waitFor (uint32_t kind, int blocks = kAnswerBlocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            mRender();
            CommandMessage event;
            while (mProxy.popEvent (event))
                if ((event.words[1] & 0xFF) == kind)
                    return static_cast<int> (event.words[1] >> 8);
        }
        return -1;
    }

    ModulePushStep pusher()
    {
        return [this] (const std::function<bool()>& step) { return push (step); };
    }

    bool loadTrack (QMXProgramPreset& program, int trackNumber)
    {
        const int bit = 1 << (trackNumber - 1);
        if (! push ([&] { return mProxy.pushBeginProgramLoad (trackNumber); }))
            return false;
        // No answer (-1) is no track loaded.
        if (const int loaded = waitFor (TrackLoad::kTracksLoadedEvent); loaded < 0 || (loaded & bit) == 0)
            return false;
        if (! pushProgramModules (mProxy, program, trackNumber, pusher()))
            return false;
        // The engine refuses to build under sounding voices and says
        // nothing: the end-load is repeated until the track is ready, and
        // the last one builds under them, so the track never stays silent.
        for (int waited = 0; waited < kEndLoadBlocks; waited += kEndLoadRepeatBlocks)
        {
            const bool last = waited + kEndLoadRepeatBlocks >= kEndLoadBlocks;
            if (! push ([&] { return last ? mProxy.pushLastEndProgramLoad (trackNumber)
                                          : mProxy.pushEndProgramLoad (trackNumber); }))
                return false;
            const int ready = waitFor (TrackLoad::kTracksReadyEvent, last ? kAnswerBlocks : kEndLoadRepeatBlocks);
            if (ready >= 0 && (ready & bit) != 0)
                return true;
        }
        return false;
    }

    AudioKernelProxy& proxy() noexcept { return mProxy; }

private:
    AudioKernelProxy& mProxy;
    const std::function<void()>& mRender;
};
} // namespace

bool pushKitModules (AudioKernelProxy& proxy, QMXProjectPreset& project, const ModulePushStep& push,
                     bool clearFirstMixerChannels, const EffectPushStep& pushEffect)
{
    for (int slot : kKitOrder)
    {
        if (pushEffect && moduleTypeOfSlot (slot) == typeCode (ModuleType::Effect))
        {
            if (! pushEffect (moduleInstanceOfSlot (slot)))
                return false;
            continue;
        }
        const int16_t* record = project.getSectionRecord (slot);
        // The effect slots are set up again (0xC7); the rest are copied.
        const bool rawCopy = moduleTypeOfSlot (slot) != typeCode (ModuleType::Effect);
        const bool clear = clearFirstMixerChannels && moduleTypeOfSlot (slot) == kMixer20Type
                           && moduleInstanceOfSlot (slot) == 0;
        if (record == nullptr
            || ! pushImage (proxy, push, slot, kLevelKit, 0, record, QMXProjectPreset::getSectionRecordLength (slot),
                            rawCopy, clear))
            return false;
    }
    return true;
}

bool pushProgramModules (AudioKernelProxy& proxy, QMXProgramPreset& program, int trackNumber,
                         const ModulePushStep& push, const EffectPushStep& pushEffect)
{
    for (int slot = 0; slot < QMXProgramPreset::kProgramSlots; ++slot)
    {
        int length = 0;
        const int16_t* record = program.getRecord (slot, length);
        // Only a present module goes out (its first data word not negative).
        if (record == nullptr || length <= ChunkWord::SynthType || getRecordFirstDataWord (record) < 0)
            continue;
        if (pushEffect && moduleTypeOfSlot (slot) == typeCode (ModuleType::Effect))
        {
            if (! pushEffect (moduleInstanceOfSlot (slot)))
                return false;
            continue;
        }
        std::vector<int16_t> words (record, record + length);
        if (slot == QMXProgramPreset::kProgramHeaderSlot)
        {
            // The track answers its pad's note.
            words[static_cast<size_t> (ProgramHeaderWord::LoNote)] = static_cast<int16_t> (kFirstPadNote - 1 + trackNumber);
            words[static_cast<size_t> (ProgramHeaderWord::HiNote)] = static_cast<int16_t> (kFirstPadNote - 1 + trackNumber);
        }
        if (! pushImage (proxy, push, slot, moduleKindOfSlot (slot), trackNumber, words.data(), length, true, false,
                         program.getEngineState (slot)))
            return false;
    }

    std::vector<uint8_t> cables (QMXProgramPreset::kConnectionHeadBytes, 0);
    const auto* records = reinterpret_cast<const uint8_t*> (program.getConnectionRecords());
    const int count = program.getConnectionCount();
    if (count > 0 && records != nullptr)
        cables.insert (cables.end(), records, records + count * static_cast<int> (sizeof (Connection)));
    return push ([&] { return proxy.pushModuleData (moduleTypeOfSlot (QMXProgram::kConnectionsSlot),
                                                    kLevelProgramInfrastructure, trackNumber, 0, cables.data(),
                                                    static_cast<int> (cables.size()), true); });
}

bool pushHostParameterReapply (AudioKernelProxy& proxy)
{
    CommandMessage message;
    const uint32_t word = kOpProductCommand | (static_cast<uint32_t> (kReapplyHostParametersSubCode) << 8);
    return makeCommandWithBytes (message, word, 0, nullptr) && proxy.pushGuiMessage (message);
}

bool loadWorkingCopyIntoEngine (QMXSoftwareKernel& kernel, QMXPresetChunkManager& workingCopy,
                                const std::function<void()>& renderBlock)
{
    Loader loader (kernel, renderBlock);
    if (! pushKitModules (loader.proxy(), workingCopy.getProjectPreset(), loader.pusher()))
        return false;
    bool all = true;
    for (int track = 1; track <= QMXPresetChunkManager::kTracks; ++track)
        all = loader.loadTrack (*workingCopy.getTrackProgramPreset (track), track) && all;
    return loader.push ([&] { return pushHostParameterReapply (loader.proxy()); }) && all;
}

} // namespace KORVANE_TAVIK_LOWBREL
