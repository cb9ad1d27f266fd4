/*
 * Sets up the kit's shared modules and renders the engine's fixed signal path one block at a time.
 * processEngineModules filters the voice bus in track pairs and runs the active track programs;
 * processBusEffects then mixes their outputs through sends, returns, main mix, master effects,
 * beat repeater and one master filter, and posts the meter levels. The two must run in that order,
 * because the first leaves a mask of quiet programs that the second uses up. Filters and mixers
 * also keep a memo of their last silent block, so that work which would change nothing can be
 * skipped.
 */
#include "engine/kernel/QMXSoftwareKernel.h"

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/Silence.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // engineModuleRecord and the set-up loops turn a slot into an array index by subtracting the
    // first slot of its group, so slots within a group must stay consecutive and in array order.
    constexpr int kFirstDualFilterSlot = 55;
    constexpr int kDualFilters = 8;
    constexpr int kMainMixerSlot = 63;
    constexpr int kSend1MixerSlot = 64;
    constexpr int kSend2MixerSlot = 65;
    constexpr int kMaster1Slot = 66;
    constexpr int kMaster2Slot = 67;
    constexpr int kReturn1Slot = 68;
    constexpr int kReturn2Slot = 69;
    constexpr int kMultiModeSlot = 70;
    constexpr int kStereoFilterSlot = 74;

    // Indices of the kit output buffers (see mKitOutputs).
    constexpr int kEffectOutputs = 0;       // two per effect, slots 66..69
    // Each mixer takes two buffers from here, so the three fill 8 to 13 and end just below the
    // stereo filter's pair at 14.
    constexpr int kMixerOutputs = 8;        // two per mixer, slots 63..65
    constexpr int kStereoFilterOutputs = 14;
    constexpr int kMultiModeOutputs = 16;

    constexpr float kStartCutoff = 0.99f;
    constexpr float kStartResonance = 0.1f;
    constexpr int kHeldStartInstance = 1;

    constexpr float kMeterFloorPeak = 3.1622777e-5f;    // 10^-4.5
    constexpr int kMeterFloorDecibels = -90;
    constexpr float kMeterIntervalMs = 20.0f;
    constexpr int kMeterEntries = 22;
    // Words 0 and 1 carry the byte size and the event word. Entries are packed two to a word, so
    // the 22 of them fill words 2 to 12.
    constexpr int kMeterFirstWord = 2;
    constexpr uint32_t kEmptyWord = 0xFAFAFAFAu;

    // Gives a peak in whole decibels within the range of a signed byte. A peak of 0.5 is about
    // -6.02 dB and is cut to -6.
    int meterByte (float peak) noexcept
    {
        // Written as a negated comparison so that a NaN takes the floor as well; zero also ends
        // here and never reaches the logarithm.
        if (! (peak > kMeterFloorPeak))
            return kMeterFloorDecibels;
        return std::clamp (static_cast<int> (20.0f * std::log10 (peak)), -128, 127);
    }

    // Only stores the two pointers and leaves reference counts alone, so a caller that needs a
    // reference has to add it itself. A module without an output array is left untouched.
    void setPair (ModuleInstance& instance, SignalBuffer* left, SignalBuffer* right) noexcept
    {
        if (SignalBuffer** outputs = moduleOutputs (&instance))
        {
            outputs[0] = left;
            outputs[1] = right;
        }
    }

    // A dual filter's block reads its memories and smoothers, not the blocks
    // it last put out (those are only ever what the same memories and input
    // gave): the settled test compares and keeps the run past its outputs.
    constexpr size_t kDualFilterMemoriesAt = offsetof (DualStereoFilterRun, feedback);
    // The span runs to the end of the struct: a field added after feedback joins the comparison by
    // itself, while one placed before it is ignored by the settled test.
    constexpr size_t kDualFilterMemoriesBytes = sizeof (DualStereoFilterRun) - kDualFilterMemoriesAt;

    // Compares bytes rather than float values, so 0.0 and -0.0 count as different. That costs at
    // most an extra render and never skips a block whose state differs in any bit.
    bool sameDualFilterMemories (const DualStereoFilterRun& a, const DualStereoFilterRun& b) noexcept
    {
        return std::memcmp (reinterpret_cast<const unsigned char*> (&a) + kDualFilterMemoriesAt,
                            reinterpret_cast<const unsigned char*> (&b) + kDualFilterMemoriesAt,
                            kDualFilterMemoriesBytes)
               == 0;
    }

    // Copies exactly the span that sameDualFilterMemories compares; the memo's output blocks are
    // not kept up to date and must not be read.
    void takeDualFilterMemories (DualStereoFilterRun& memo, const DualStereoFilterRun& run) noexcept
    {
        std::memcpy (reinterpret_cast<unsigned char*> (&memo) + kDualFilterMemoriesAt,
                     reinterpret_cast<const unsigned char*> (&run) + kDualFilterMemoriesAt, kDualFilterMemoriesBytes);
    }

    // Gives readers a block in any case: a missing buffer reads as the shared zero block, so the
    // result is for reading only.
    const float* blockOf (SignalBuffer* buffer) noexcept
    {
        return buffer != nullptr ? buffer->samples() : sharedSilentBlock()->samples();
    }
}

//==============================================================================
ModuleInstance* QMXSoftwareKernel::engineModuleRecord (int slot)
{
    // Slot 58, for example, is dual filter 58 - 55 = 3.
    if (slot >= kFirstDualFilterSlot && slot < kFirstDualFilterSlot + kDualFilters)
        return &mKitDualFilters[slot - kFirstDualFilterSlot].header;
    if (slot >= kMainMixerSlot && slot <= kSend2MixerSlot)
        return &mKitMixers[slot - kMainMixerSlot].header;
    if (slot >= kMaster1Slot && slot <= kReturn2Slot)
        return &mKitEffects[slot - kMaster1Slot].header;
    if (slot == kMultiModeSlot)
        return &mKitMultiModeFilter.header;
    if (slot == kStereoFilterSlot)
        return &mKitStereoFilter.header;
    // The repeater's record is built in its own memory during set-up, so this slot has no record
    // before then.
    if (slot == 76 && mKitRepeater != nullptr)
        return &mKitRepeater->header;
    // Slots between the groups, such as 71 to 73 and 75, end here, so callers have to handle null.
    return nullptr;
}

void QMXSoftwareKernel::initialiseKitModules()
{
    initKitRecords();
    loadClickSamples();
}

void QMXSoftwareKernel::loadClickSamples()
{
    // The old samples go first, even when no resources folder is set; in that case nothing is
    // loaded in their place.
    mClickSamples.free();
    if (mResourcesFolder != juce::File())
        mClickSamples.load (mResourcesFolder);
}

// Builds the kit records in place. For the filters and effects, start values are written to the
// engine state before the module's init receives it. A slot without a state skips those values,
// and its init is handed the null pointer.
void QMXSoftwareKernel::initKitRecords() noexcept
{
    QMXKernelGlobals* globals = &mKernelGlobals;

    // Per-track filters.
    for (int p = 0; p < kDualFilters; ++p)
    {
        const int slot = kFirstDualFilterSlot + p;
        ModuleEngineState* state = mKitStates.moduleRecord (slot);
        ModuleInstance& record = mKitDualFilters[p].header;
        setModuleType (&record, typeCode (ModuleType::DualStereoFilter));
        if (state != nullptr)
        {
            for (int f = 0; f < 2; ++f)
            {
                // One state holds the parameters of both filters of the pair: the first at offset
                // 0, the second SecondOffset further on.
                const int offset = f * DualStereoFilterState::SecondOffset;
                setEngineStateFloat (*state, DualStereoFilterState::Cutoff + offset, kStartCutoff);
                setEngineStateFloat (*state, DualStereoFilterState::Resonance + offset, kStartResonance);
                setEngineStateInt (*state, DualStereoFilterState::Mode + offset, 0);
            }
        }
        record.flags &= ~ModuleFlag::KeepState;
        initDualStereoFilter (record, typeCode (ModuleType::DualStereoFilter), state, p, globals);
    }

    // Mixers.
    for (int m = 0; m < 3; ++m)
    {
        const int slot = kMainMixerSlot + m;
        ModuleInstance& record = mKitMixers[m].header;
        setModuleType (&record, typeCode (ModuleType::Mixer20));
        SignalBuffer* left = kitOutput (kMixerOutputs + 2 * m);
        SignalBuffer* right = kitOutput (kMixerOutputs + 2 * m + 1);
        left->addReference();
        right->addReference();
        setPair (record, left, right);
        initMixer20 (record, typeCode (ModuleType::Mixer20), mKitStates.moduleRecord (slot), 0, globals);
    }

    // Effect slots: each starts holding a bypassed empty effect.
    for (int e = 0; e < 4; ++e)
    {
        const int slot = kMaster1Slot + e;
        ModuleInstance& record = mKitEffects[e].header;
        // A second initialise gives the held effect back before the record is cleared.
        if (effectSlotRun (record).held != nullptr)
            releaseEffectSlot (record);
        // This wipes the type, outputs and state pointer along with the run, so the steps that set
        // them have to come after it.
        mKitEffects[e] = EffectSlotRecord {};
        setModuleType (&record, typeCode (ModuleType::Effect));
        ModuleEngineState* state = mKitStates.moduleRecord (slot);
        if (state != nullptr)
        {
            initEngineStateHeader (*state, globals, typeCode (ModuleType::Effect), moduleInstanceOfSlot (slot), kLevelKit,
                                   slot, 0);
            setEffectSlotHeld (*state, typeCode (ModuleType::Bypass), true, kHeldStartInstance);
            setEngineStateFloat (*state, EffectSlotState::Mix, 0.0f);
        }
        // Until runKitEffect puts the slot's own pair in place, anyone reading these outputs gets
        // silence. The shared block serves many readers, so an effect must not render while its
        // outputs still point here.
        setPair (record, sharedSilentBlock(), sharedSilentBlock());
        record.flags &= ~ModuleFlag::KeepState;
        initEffectSlot (record, typeCode (ModuleType::Effect), state, moduleInstanceOfSlot (slot), globals);
    }

    // Master filters.
    {
        ModuleEngineState* state = mKitStates.moduleRecord (kStereoFilterSlot);
        ModuleInstance& record = mKitStereoFilter.header;
        setModuleType (&record, typeCode (ModuleType::StereoFilter));
        if (state != nullptr)
        {
            setEngineStateFloat (*state, StereoFilterState::Cutoff, kStartCutoff);
            setEngineStateFloat (*state, StereoFilterState::Resonance, kStartResonance);
            setEngineStateInt (*state, StereoFilterState::Mode, 0);
            // Bypassed, as the master filter's bypass parameter starts: the
            // engine plays this until the host values reach it.
            setEngineStateInt (*state, StereoFilterState::Bypass, 1);
        }
        SignalBuffer* left = kitOutput (kStereoFilterOutputs);
        SignalBuffer* right = kitOutput (kStereoFilterOutputs + 1);
        left->addReference();
        right->addReference();
        setPair (record, left, right);
        record.flags &= ~ModuleFlag::KeepState;
        initStereoFilter (record, typeCode (ModuleType::StereoFilter), state, 0, globals);
    }
    {
        ModuleEngineState* state = mKitStates.moduleRecord (kMultiModeSlot);
        ModuleInstance& record = mKitMultiModeFilter.header;
        setModuleType (&record, typeCode (ModuleType::MultiModeFilter));
        if (state != nullptr)
        {
            // The same open start as the stereo filter, in this filter's units.
            setEngineStateFloat (*state, MultiModeFilterState::Cutoff, stereoFilterCutoffHz (kStartCutoff));
            // The resonance is scaled by 0.9 for this filter, so the start value of 0.1 becomes
            // 0.09.
            setEngineStateFloat (*state, MultiModeFilterState::Resonance, 0.9f * kStartResonance);
            setEngineStateFloat (*state, MultiModeFilterState::Morph, 0.0f);
            setEngineStateInt (*state, MultiModeFilterState::Mode, 1);
            setEngineStateInt (*state, MultiModeFilterState::Bypass, 1);
        }
        SignalBuffer* left = kitOutput (kMultiModeOutputs);
        SignalBuffer* right = kitOutput (kMultiModeOutputs + 1);
        left->addReference();
        right->addReference();
        setPair (record, left, right);
        record.flags &= ~ModuleFlag::KeepState;
        initMultiModeFilter (record, typeCode (ModuleType::MultiModeFilter), state, 0, globals);
    }
    initKitBeatRepeater();
    // Restarts the meter interval, so the first levels after a set-up follow a full interval
    // later.
    mLevelTimer = 0.0f;
}

// Runs the init again on the four kit effect slots and on insert slots 48 and 49 of each track
// program, handing each the state it already has. Unlike initKitRecords, it writes no start values
// first. Programs without an insert in a slot are passed over.
void QMXSoftwareKernel::resetAllEffects() noexcept
{
    for (int e = 0; e < 4; ++e)
    {
        const int slot = kMaster1Slot + e;
        initEffectSlot (mKitEffects[e].header, typeCode (ModuleType::Effect), mKitStates.moduleRecord (slot),
                        moduleInstanceOfSlot (slot), &mKernelGlobals);
    }
    for (auto& program : mTrackPrograms)
        for (int slot : { 48, 49 })
            if (ModuleInstance* insert = program.effectModule (slot))
                initEffectSlot (*insert, typeCode (ModuleType::Effect), insert->state, 0, &mKernelGlobals);
}

//==============================================================================
bool QMXSoftwareKernel::beginKitDualFilter (int pair) noexcept
{
    // The filter's block is a function of its run, its parameters, the rate
    // and its input alone, so once a block on silence has left the run as it
    // was, the next one on silence would too.
    ModuleInstance& record = mKitDualFilters[pair].header;
    // The bus area of a pair holds its lanes one after another, which lets a single silence test
    // cover frames times lanes samples.
    const float* input = mVoiceBus[pair];
    SettledDualFilter& memo = mSettledDualFilters[pair];
    DualStereoFilterRun& run = dualStereoFilterRun (record);
    constexpr auto kStateBytes = sizeof (memo.state);
    // The quiet bit of this pair is looked at first, because it spares reading the samples; the
    // scan is needed only when the bit is clear. With skipSettledWork off, silentInput stays false
    // and the filter runs on each block.
    memo.silentInput = mKernelGlobals.skipSettledWork && record.state != nullptr
                       && ((mQuietVoiceAreas >> pair & 1u) != 0 || isSilentBlock (input, kEngineBlockFrames * kDualFilterLanes));
    if (memo.silentInput)
    {
        // A skip needs the same rate, run and parameters as in the settled block, so a parameter
        // change during silence makes the filter run again. On a skip the memo stays as it is, and
        // processEngineModules still reads its settled and outputsSilent flags.
        if (memo.settled && memo.sampleRate == mKernelGlobals.sampleRate && sameDualFilterMemories (memo.run, run)
            && std::memcmp (memo.state, record.state, kStateBytes) == 0)
            return false;
        // The snapshot has to be taken before the filter renders, since endKitDualFilter compares
        // the run with it afterwards.
        takeDualFilterMemories (memo.run, run);
        std::memcpy (memo.state, record.state, kStateBytes);
        memo.sampleRate = mKernelGlobals.sampleRate;
    }
    return true;
}

// Must follow the render of a filter for which beginKitDualFilter returned true. A block with
// sound clears settled; a decaying tail still changes the memories, so the filter keeps running
// until a silent block leaves them bit for bit the same.
void QMXSoftwareKernel::endKitDualFilter (int pair) noexcept
{
    SettledDualFilter& memo = mSettledDualFilters[pair];
    DualStereoFilterRun& run = dualStereoFilterRun (mKitDualFilters[pair].header);
    memo.settled = memo.silentInput && sameDualFilterMemories (memo.run, run);
    // The outputs stay as they are while the filter is skipped.
    memo.outputsSilent = memo.settled;
    // Unchanged memories alone do not prove that the outputs are zero, so the lanes are scanned
    // too, stopping at the first one with sound.
    for (int lane = 0; memo.outputsSilent && lane < kDualFilterLanes; ++lane)
        memo.outputsSilent = isSilentBlock (run.outputs[lane].samples, kSignalBlockSamples);
}

// Collects the filters that have work, renders them in one joint call and then updates their
// memos. A null instance marks a pair skipped in this block, which keeps the array index equal to
// the pair number.
void QMXSoftwareKernel::processKitDualFilters() noexcept
{
    ModuleInstance* instances[kDualFilters];
    const float* inputs[kDualFilters];
    for (int p = 0; p < kDualFilters; ++p)
    {
        const bool runs = beginKitDualFilter (p);
        instances[p] = runs ? &mKitDualFilters[p].header : nullptr;
        inputs[p] = mVoiceBus[p];
    }
    processDualStereoFilters (instances, inputs, kDualFilters);
    for (int p = 0; p < kDualFilters; ++p)
        if (instances[p] != nullptr)
            endKitDualFilter (p);
}

namespace
{
    // The run's smoothed gains, peaks and meter gain follow each other in
    // the memo as in the run: one comparison and one copy take all three.
    template <typename Memo>
    constexpr size_t kMixerRunSpan = offsetof (Memo, meterGain) + sizeof (float) - offsetof (Memo, smoothedGain);
    // takeMixerInputs copies the three fields with one memcpy. Padding or a new field between them
    // would shift the values, so the build stops here instead; the matching assert there guards
    // the memo.
    static_assert (offsetof (Mixer20Run, meterGain) + sizeof (float) - offsetof (Mixer20Run, smoothedGain)
                       == sizeof (Mixer20Run::smoothedGain) + sizeof (Mixer20Run::peaks) + sizeof (float),
                   "the run's smoothed gains, peaks and meter gain are one span");

    /** The inputs and the run of a mixer as a block reads them. */
    template <typename Memo>
    void takeMixerInputs (Memo& memo, const ModuleEngineState& state, const Mixer20Run& run, float kitLevel) noexcept
    {
        static_assert (kMixerRunSpan<Memo> == sizeof memo.smoothedGain + sizeof memo.peaks + sizeof memo.meterGain
                           && sizeof memo.smoothedGain == sizeof run.smoothedGain && sizeof memo.peaks == sizeof run.peaks,
                       "the memo's span is the run's");
        // The size of the memo's array decides how many bytes of the engine state are kept and
        // compared; parameters beyond it would not wake a settled mixer.
        std::memcpy (memo.state, &state, sizeof memo.state);
        std::memcpy (memo.smoothedGain, run.smoothedGain, kMixerRunSpan<Memo>);
        memo.kitLevel = kitLevel;
        memo.levelsRead = run.levelsRead;
        memo.stemsWritten = run.stemsWritten;
    }

    template <typename Memo>
    bool sameMixerInputs (const Memo& memo, const ModuleEngineState& state, const Mixer20Run& run, float kitLevel) noexcept
    {
        // The two flags and the level are tested first, so most differences there avoid the longer
        // comparisons. The level is compared by its bits, so a NaN matches itself, which it would
        // not do with ==.
        return memo.levelsRead == run.levelsRead && memo.stemsWritten == run.stemsWritten
               && std::memcmp (&memo.kitLevel, &kitLevel, sizeof kitLevel) == 0
               && std::memcmp (memo.smoothedGain, run.smoothedGain, kMixerRunSpan<Memo>) == 0
               && std::memcmp (memo.state, &state, sizeof memo.state) == 0;
    }
}

// Renders one mixer, or only clears its main pair when nothing can have changed. The live mask
// must have a bit for each track channel that may carry sound, because track channels without a
// bit are taken as silent and not read.
void QMXSoftwareKernel::runKitMixer (int mixer, const Mixer20Channel (&channels)[kMixer20Channels],
                                     uint32_t live) noexcept
{
    // The mixer's block is a function of its parameters, its run, the kit
    // level and its inputs; on silence it writes nothing but its run and the
    // zeros of its main pair, so once such a block left the run as it was,
    // the next one on silence would only clear the main pair again.
    ModuleInstance& record = mKitMixers[mixer].header;
    SettledMixer& memo = mSettledMixers[mixer];
    const ModuleEngineState* state = record.state;
    const KernelGlobals* globals = record.globals;
    // A mixer without a state cannot be compared and so takes the full path each time. Missing
    // globals do not prevent skipping.
    bool silent = (globals == nullptr || globals->skipSettledWork) && state != nullptr;
    const float* zero = sharedSilentBlock()->samples();
    // The cheap pointer tests come first, so a channel that collectProgramChannels set to the
    // shared zero block is never scanned.
    auto heardSilence = [zero] (const float* samples) {
        return samples == nullptr || samples == zero || isSilentBlock (samples, kSignalBlockSamples);
    };
    // With 16 tracks and 20 channels these are bits 16 to 19. They are added to whatever the
    // caller passes in live, so the effect returns are tested without a bit of their own.
    constexpr uint32_t kOtherChannels = ((1u << kMixer20Channels) - 1) & ~((1u << kTrackCount) - 1);
    // Each pass clears the lowest set bit, so live bits 0 and 2 visit channels 0 and 2 before the
    // others. The test for zero must precede the body, as __builtin_ctz is undefined for 0.
    for (uint32_t rest = (live & ((1u << kTrackCount) - 1)) | kOtherChannels; silent && rest != 0; rest &= rest - 1)
    {
        const int c = __builtin_ctz (rest);
        silent = heardSilence (channels[c].left) && heardSilence (channels[c].right);
    }
    if (! silent)
    {
        // After a block with sound, the first silent one always renders in full and records its
        // inputs; the second is the earliest that can be skipped.
        memo.settled = false;
        mixer20Kernel (record, channels);
        return;
    }
    Mixer20Run& run = mixer20Run (record);
    // The master level lies outside the mixer's own state, so it is fetched and compared
    // separately; without kit levels the default applies.
    const float kitLevel = globals != nullptr && globals->kitLevels != nullptr
                               ? engineStateFloat (*globals->kitLevels, GlobalKernelLevelsState::Master)
                               : GlobalKernelLevelsState::DefaultMaster;
    if (memo.settled && sameMixerInputs (memo, *state, run, kitLevel))
    {
        if (SignalBuffer** outputs = moduleOutputs (&record))
            for (int side = 0; side < 2; ++side)
                if (float* out = ModulePort::writableBlock (outputs[side]))
                    std::fill (out, out + kSignalBlockSamples, 0.0f);
        return;
    }
    takeMixerInputs (memo, *state, run, kitLevel);
    mixer20Kernel (record, channels);
    // The memo still holds the inputs from before the render, so equality means that this block
    // changed none of them. levelsRead is among them: when sendMeterEvent sets it to a value other
    // than the recorded one, the main mixer renders again even on silence.
    memo.settled = sameMixerInputs (memo, *state, run, kitLevel);
}

void QMXSoftwareKernel::processEngineModules()
{
    processKitDualFilters();
    // The bits describe one block of the voice bus, and the filters have just used them. Left set,
    // they would make the next block's sound pass for silence.
    mQuietVoiceAreas = 0;

    uint16_t quiet = 0;
    for (int t = 0; t < kTrackCount; ++t)
    {
        if (! isTrackActive (t))
            continue;
        // dualStereoFilterOutputBuffer's lanes, from one look-up of the run.
        DualStereoFilterRun& run = dualStereoFilterRun (mKitDualFilters[t / 2].header);
        // Two tracks share a filter: track 5 uses filter 2 and, being odd, lanes 2 and 3.
        const int lane = 2 * (t & 1);
        SignalBuffer* const pair[2] = { &run.outputs[lane].header, &run.outputs[lane + 1].header };
        QMXProgram& program = mTrackPrograms[t];
        const SettledDualFilter& memo = mSettledDualFilters[t / 2];
        // Both flags are needed: a settled filter may hold outputs that are not zero, and an
        // unsettled one may start to sound again. They are current only because the dual filters
        // ran first.
        program.setInputsKnownSilent (memo.settled && memo.outputsSilent);
        program.process (1, mProgramInputs[t], pair);
        if (program.outputsKnownSilent())
            quiet = static_cast<uint16_t> (quiet | 1u << t);
    }
    // With skipping switched off no program is reported as quiet, so the mixers get the real
    // output blocks.
    mQuietPrograms = mKernelGlobals.skipSettledWork ? quiet : 0;
}

// Fills the mixer channels for one block and returns a mask with a bit for each track that has
// sound on either side. Channels beyond the tracks are left on the shared zero block for the
// caller to fill.
uint32_t QMXSoftwareKernel::collectProgramChannels (Mixer20Channel (&channels)[kMixer20Channels]) noexcept
{
    const float* silent = sharedSilentBlock()->samples();
    for (int t = 0; t < kMixer20Channels; ++t)
        channels[t] = { silent, silent };
    // The three mixers read the same track blocks: a silent one is tested
    // once here and handed on as the shared zero block, which a mixer takes
    // for silence without reading it.
    const bool skip = mKernelGlobals.skipSettledWork;
    // With skipping off the samples are not scanned, so a zero block keeps its own pointer and
    // counts as live; a null pointer becomes the shared block in both cases.
    auto heard = [silent, skip] (const float* samples) {
        return samples == nullptr || (skip && isSilentBlock (samples, kSignalBlockSamples)) ? silent : samples;
    };
    // So is a program that put out known silence this block, and one that
    // did not run: its blocks still hold the last one it put out.
    const uint16_t quiet = std::exchange (mQuietPrograms, uint16_t { 0 });
    uint32_t live = 0;
    for (int t = 0; t < kTrackCount; ++t)
    {
        if ((quiet >> t & 1u) != 0 || ! isTrackActive (t))
            continue;
        float* right = nullptr;
        const float* left = mTrackPrograms[t].outputSamples (&right);
        channels[t] = { heard (left), heard (right) };
        if (channels[t].left != silent || channels[t].right != silent)
            live |= 1u << t;
    }
    return live;
}

// Slot 68, for example, is effect 2 and writes to buffers 4 and 5. The held effect gets the same
// pair as its slot, and both are set on each call, which replaces the silent pair from set-up and
// covers a held effect that has changed since.
void QMXSoftwareKernel::runKitEffect (int slot, const float* left, const float* right) noexcept
{
    const int e = slot - kMaster1Slot;
    ModuleInstance& record = mKitEffects[e].header;
    SignalBuffer* outLeft = kitOutput (kEffectOutputs + 2 * e);
    SignalBuffer* outRight = kitOutput (kEffectOutputs + 2 * e + 1);
    setPair (record, outLeft, outRight);
    if (ModuleInstance* held = effectSlotRun (record).held)
        setPair (*held, outLeft, outRight);
    const float* const input[2] = { left, right };
    processEffectSlot (record, input, effectUnityGains());
}

void QMXSoftwareKernel::processBusEffects()
{
    Mixer20Channel channels[kMixer20Channels];
    // The mixers test only the track channels that are not the shared zero
    // block (on an idle kit, none) and the four others.
    const uint32_t live = collectProgramChannels (channels);
    // The send mixers run while channels 16 and 17 are still silent, so the returns cannot feed
    // back into the sends.
    runKitMixer (1, channels, live);
    runKitMixer (2, channels, live);

    auto outputOf = [this] (int index) { return blockOf (kitOutput (index)); };

    runKitEffect (kReturn1Slot, outputOf (kMixerOutputs + 2), outputOf (kMixerOutputs + 3));
    runKitEffect (kReturn2Slot, outputOf (kMixerOutputs + 4), outputOf (kMixerOutputs + 5));

    // The send effects write only their own outputs: the track channels
    // collected above still hold.
    const int return1 = kEffectOutputs + 2 * (kReturn1Slot - kMaster1Slot);
    const int return2 = kEffectOutputs + 2 * (kReturn2Slot - kMaster1Slot);
    // These channels must be filled after both return effects have run and before the main mixer;
    // they then carry the returns of this same block, from buffers 4 to 7.
    channels[16] = { outputOf (return1), outputOf (return1 + 1) };
    channels[17] = { outputOf (return2), outputOf (return2 + 1) };
    runKitMixer (0, channels, live);

    // The masters run in series: mixer buffers 8 and 9 go into master 1, whose buffers 0 and 1
    // feed master 2, which writes 2 and 3.
    runKitEffect (kMaster1Slot, outputOf (kMixerOutputs), outputOf (kMixerOutputs + 1));
    const int master1 = kEffectOutputs;
    runKitEffect (kMaster2Slot, outputOf (master1), outputOf (master1 + 1));

    const int master2 = kEffectOutputs + 2;
    const float* repeaterLeft = outputOf (master2);
    const float* repeaterRight = outputOf (master2 + 1);
    // Both pointers are passed by reference: they come back as the repeater's own pair, or still
    // as master 2's pair when the repeater lets the signal through.
    runKitBeatRepeater (repeaterLeft, repeaterRight);

    // Only the selected filter renders; the run and output pair of the other stay as its last
    // block left them.
    if (mMasterFilterIsMultiMode != 0)
    {
        MultiModeFilterInputs inputs;
        inputs.left = repeaterLeft;
        inputs.right = repeaterRight;
        multiModeFilterKernel (mKitMultiModeFilter.header, inputs);
    }
    else
    {
        StereoFilterInputs inputs;
        inputs.left = repeaterLeft;
        inputs.right = repeaterRight;
        inputs.cutoffModulation = 0.0f;
        inputs.resonanceModulation = 0.0f;
        inputs.level = 1.0f;
        inputs.unityPassband = true;
        stereoFilterKernel (mKitStereoFilter.header, inputs);
    }

    mLevelTimer += mKernelGlobals.blockMs;
    // At 44100 a block lasts about 0.726 ms, so the interval is reached at the 28th block, after
    // about 20.3 ms. The timer restarts from zero and the excess is not carried over.
    if (mLevelTimer >= kMeterIntervalMs)
    {
        mLevelTimer = 0.0f;
        sendMeterEvent();
    }
}

void QMXSoftwareKernel::sendMeterEvent() noexcept
{
    // Only the newest levels matter: one still waiting for room in ring 2
    // takes them, so stale levels never fill the box other events need.
    uint32_t* words = findWaitingOutgoingMessage (kMeterEventWord);
    // The entries are merged with OR below, so the old levels have to be cleared or their bits
    // would mix with the new ones.
    if (words != nullptr)
        std::fill (words + kMeterFirstWord, words + kMeterFirstWord + kMeterEntries / 2, 0u);
    else
        words = allocOutgoingMessage (static_cast<size_t> (kMeterEventBytes));
    // Without room the levels are dropped for this interval, and levelsRead is left alone because
    // nobody has taken the peaks.
    if (words == nullptr)
        return;
    Mixer20Run& run = mixer20Run (mKitMixers[0].header);
    words[0] = static_cast<uint32_t> (kMeterEventBytes);
    words[1] = kMeterEventWord;
    for (int e = 0; e < kMeterEntries; ++e)
    {
        uint32_t entry = 0;
        // The bound takes in one row of peaks past the channels; entries after it are sent as
        // zero.
        if (e <= kMixer20Channels)
        {
            // Going through int8_t and uint8_t keeps a negative level in one byte: -90 becomes
            // 0xA6. Widened directly, its sign bits would spill over the neighbouring fields.
            const auto left = static_cast<uint8_t> (static_cast<int8_t> (meterByte (run.peaks[e][0])));
            const auto right = static_cast<uint8_t> (static_cast<int8_t> (meterByte (run.peaks[e][1])));
            entry = static_cast<uint32_t> (left) | (static_cast<uint32_t> (right) << 8);
        }
        // Even entries take the low half of a word and odd ones the high half: entry 5 goes to
        // word 4, shifted by 16.
        words[kMeterFirstWord + e / 2] |= entry << (16 * (e & 1));
    }
    for (int w = kMeterFirstWord; w < kMeterFirstWord + kMeterEntries / 2; ++w)
        if (words[w] == kEmptyWord)
            words[w] = 0;
    // Set only after the peaks have been copied into the message, to tell the main mixer's run
    // that they were taken.
    run.levelsRead = 1;
}

} // namespace KORVANE_TAVIK_LOWBREL
