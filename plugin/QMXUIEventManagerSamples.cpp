// The hub's samples on tracks: single layer loads, the track pushes' sample
// part, REX slices spread over the kit, the physical-model grid, and the fit
// of the amplitude envelope's macros to the length of the samples. Message
// thread.

#include "plugin/QMXUIEventManager.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "data/program/QMXProgramPreset.h"
#include "engine/commands/AudioKernelProxy.h"
#include "library/QMXPresetLoader.h"
#include "modules/parameters/ModuleParameters.h"
#include "plugin/QMXUIEventManagerTimers.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/TrackSampleLoads.h"
#include "vocabulary/ModuleSlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <optional>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kAnalogKind = 1;
constexpr int kPhysicalModelKind = 2;
constexpr int kSampleKind = 3;
// Parameters of this sort are laid out one id per track, so a base plus the zero-based track picks
// the value: track 3 has its kind at 2519 + 3 = 2522. The sample start and end bases hold one id
// per layer as well, at kSampleLayers * track + layer.
constexpr int kKindParameterBase = 2519;
constexpr int kGridRowsParameterBase = 1602;
constexpr int kGridColumnsParameterBase = 1618;
constexpr int kSampleStartParameterBase = 1106;
constexpr int kSampleEndParameterBase = 1394;
constexpr int kEnvelopeType = 6;
constexpr int kFirstEnvelopeSlot = 14;
constexpr int kDecayParameter = 8;
constexpr int kReleaseParameter = 9;
constexpr int kReleaseCurveParameter = 10;
constexpr int kHoldParameter = 12;
constexpr int kReleaseLevelParameter = 16;
constexpr int kModuleParameterTarget = 1;
// The whole number that a fraction of 1.0 becomes in a macro target's start and end; raw() does
// the scaling.
constexpr int kFullScale = 16256;
/** A sample this long (or longer) turns the envelope's macro fully open. */
constexpr float kLongestFitMs = 13800.0f;
constexpr int kMacros = 6;
constexpr int kTargets = 4;

// Parameters are floats even where they hold a kind or a count; the cast drops the fraction, so
// 2.9 reads as 2.
int wholeParameter (QMXUIEventManager& hub, int id)
{
    return static_cast<int> (hub.getParameterValue (id));
}

/** The grid value text of a row or column as the grid reads it; 0 when empty. */
int gridValue (const QMXPreset& preset, int track, const char* key, int position)
{
    return preset.getInstrumentAttribute (track, juce::String (key) + "_" + juce::String (position)).getIntValue();
}

// Compares kind, level and instance only. Two targets on different parameters of one module
// therefore match, and callers have to test paramId themselves.
bool sameModule (const MacroTarget& a, const MacroTarget& b) noexcept
{
    return a.moduleKind == b.moduleKind && a.moduleLevel == b.moduleLevel && a.moduleInst == b.moduleInst;
}

bool isEmptyTarget (const MacroTarget& target) noexcept
{
    return target.type == 0;
}

// Clamps before scaling, so the result stays within 0 to 16256 and fits the 16 bits: 0.5 gives
// 8128, and 1.2 gives 16256.
int16_t raw (float fraction) noexcept
{
    return static_cast<int16_t> (static_cast<int> (std::clamp (fraction, 0.0f, 1.0f) * static_cast<float> (kFullScale)));
}
} // namespace

//==============================================================================
int QMXUIEventManager::sampleLengthMs (const juce::File& file)
{
    // A result of -1 stands for a missing file, a format without a reader or a sample rate of
    // zero. Callers compare against 0 or the longest length so far, so a failure never counts as a
    // length.
    if (! file.existsAsFile())
        return -1;
    // Built on the first measurement and kept for later ones. The manager owns the two formats
    // registered here, and WAV and AIFF are the only ones it can measure.
    if (mFormats == nullptr)
    {
        mFormats = std::make_unique<juce::AudioFormatManager>();
        mFormats->registerFormat (new juce::WavAudioFormat(), false);
        mFormats->registerFormat (new juce::AiffAudioFormat(), false);
    }
    std::unique_ptr<juce::AudioFormatReader> reader { mFormats->createReaderFor (file) };
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return -1;
    // Whole milliseconds, rounded down: 66150 sample frames at 44100 Hz give 1500.
    return static_cast<int> (static_cast<double> (reader->lengthInSamples) / reader->sampleRate * 1000.0);
}

// Sends one file to one place of the engine. The two indexes matter to a grid track, while a plain
// sample layer passes 0 for both. lengthMs is written only when the file could be measured, so the
// caller's value survives a failure. The result of the push itself is not reported.
void QMXUIEventManager::loadSample (int track, int layer, uint8_t index1, uint8_t index2, int instrumentKind,
                                    const juce::File& file, bool changeKindFirst, bool storeInPreset, int& lengthMs)
{
    if (mProxy == nullptr || track < 0 || track >= kTracks || layer < 0 || layer >= QMXPreset::kSampleLayers)
        return;
    // The kind has to change before anything is stored or sent; when the change is refused, both
    // the preset and the engine's sample stay as they were.
    if (changeKindFirst && ! requestTrackProgramChange (track, instrumentKind))
        return;
    // Only the sample kind keeps a path per layer. A grid track finds its files through a folder
    // and its row and column values, so there is nothing to store for it here.
    if (storeInPreset && instrumentKind == kSampleKind)
        if (auto* preset = getCurrentProjectPreset())
        {
            const ProjectHold hold (mProjectFilterManager);
            preset->setInstrumentAttribute (track, QMXPreset::packedKey (layer), "False", true);
            preset->setInstrumentAttribute (track, QMXPreset::pathKey (layer), file.getFullPathName(), true);
        }
    // Without a reader the length is left as it was; the file is still sent.
    if (const int length = sampleLengthMs (file); length >= 0)
        lengthMs = length;
    // A single file is no loader's work: counted in the last loader's, it
    // brought that load's title and progress back to the toolbar.
    TrackSampleLoads::pushSampleLoad (*mProxy, track, { layer, index1, index2, file }, nullptr,
                                      [] { juce::Thread::sleep (1); });
}

// Unloading is a load of no file: an empty path is stored for the layer, and the push carries a
// null stream, which empties the place in the engine. The measured length stays 0 and is dropped.
void QMXUIEventManager::unloadSample (int track, int layer)
{
    int lengthMs = 0;
    loadSample (track, layer, 0, 0, kSampleKind, juce::File(), false, true, lengthMs);
}

// Counts what a push of the track would find on disk, not what the preset names: a layer whose
// file is missing is left out, and a grid track counts each file found per row, column and layer.
// The number is also kept in the track's SAMPLE_NUM attribute.
double QMXUIEventManager::countTrackSamples (int track)
{
    auto* preset = getCurrentProjectPreset();
    if (preset == nullptr || mPresetManager == nullptr || track < 0 || track >= kTracks)
        return 0.0;
    const ProjectHold hold (mProjectFilterManager);
    const auto count = TrackSampleLoads::filesOfTrack (*mPresetManager, *preset, track, *this).size();
    preset->setInstrumentAttribute (track, "SAMPLE_NUM", juce::String (static_cast<int> (count)), false);
    return static_cast<double> (count);
}

// Sends all samples of a track in three steps: stored paths that no longer lead to a file are
// cleared, the files found are pushed one by one, and the envelope macros are fitted to the
// longest of them. Missing and silent files gather in mMissingSamples until alertMissingSamples()
// shows them. With a null loader the pushes carry no listener.
void QMXUIEventManager::pushTrackSamples (int t, QMXPresetLoader* loader)
{
    auto* preset = getCurrentProjectPreset();
    if (preset == nullptr || mPresetManager == nullptr || mProxy == nullptr)
        return;
    // The track's attributes are the current project's: a state call or a
    // load elsewhere waits until they are read and mended.
    const ProjectHold hold (mProjectFilterManager);
    // The kind comes from the live parameter, not from the preset, so it must already be set when
    // the push starts. An analog track plays no files, and its leftover paths are cleared without
    // a report.
    const int kind = wholeParameter (*this, kKindParameterBase + t);
    if (kind == kAnalogKind)
    {
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
            preset->setInstrumentAttribute (t, QMXPreset::pathKey (layer), {}, false);
        return;
    }
    if (kind == kSampleKind)
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
        {
            // getSamplePath() may return a path although the layer's own attribute is empty. The
            // last test skips that case, so only a path stored in the attribute itself is reported
            // and cleared.
            const auto path = mPresetManager->getSamplePath (*preset, t, layer);
            if (path.isEmpty() || juce::File (path).existsAsFile()
                || preset->getInstrumentAttribute (t, QMXPreset::pathKey (layer)).isEmpty())
                continue;
            // Named once for this load; the next load no longer asks for it.
            mMissingSamples.add ("Can not load file" + juce::File (path).getFullPathName()
                                 + "\nReason: file does not exists");
            preset->setInstrumentAttribute (t, QMXPreset::pathKey (layer), {}, false);
        }

    // Starting at 0 keeps unmeasurable files (-1) out of the comparison, and of two equally long
    // files the first one wins.
    int longest = 0, longestLayer = -1;
    const auto loads = TrackSampleLoads::filesOfTrack (*mPresetManager, *preset, t, *this);
    for (const auto& load : loads)
    {
        // A file that cannot be opened now is not sent: it would empty its place.
        if (! juce::FileInputStream (load.file).openedOk())
            continue;
        // Sent all the same (the engine plays nothing of it), and named in the
        // load's one alert so the silent pad has its reason where the user looks.
        juce::String why;
        TrackSampleLoads::pushSampleLoad (*mProxy, t, load, loader != nullptr ? &mSampleRelay : nullptr,
                                          [] { juce::Thread::sleep (1); }, &why);
        if (why.isNotEmpty())
            mMissingSamples.add ("The sample \"" + load.file.getFullPathName() + "\" stays silent: " + why + ".");
        // The layer is remembered for the sample kind alone, because the fit uses it to look up
        // that layer's start and end. A grid track hands on -1 and is fitted to the untrimmed
        // length.
        if (const int length = sampleLengthMs (load.file); length > longest)
        {
            longest = length;
            longestLayer = kind == kSampleKind ? load.layer : -1;
        }
    }
    // Without a measured file the macros keep their ranges. The last argument leaves out the
    // resend of the track's parameters.
    if (longest > 0)
        fitEnvelopeMacrosToSample (t, longest, longestLayer, false);
}

void QMXUIEventManager::alertMissingSamples()
{
    // The list may hold entries from several track pushes, and they go out as one alert with a
    // line break between them. Clearing it afterwards keeps them out of the next alert.
    if (mMissingSamples.isEmpty())
        return;
    mAlerts->add ("Error", mMissingSamples.joinIntoString ("\n"));
    mMissingSamples.clear();
}

int QMXUIEventManager::getAlertsShown() const noexcept
{
    return mAlerts->shown();
}

//==============================================================================
bool QMXUIEventManager::loadSamplesIntoTracks (const juce::StringArray& files)
{
    if (loadRefused())
        return false;
    // The busy mark is set before the first edit, once loadRefused() has let this load through.
    mLoadBusy.store (true);
    std::optional<ProjectHold> hold;
    // An optional, so that the hold can be ended by hand before the function returns.
    hold.emplace (mProjectFilterManager);
    auto* preset = getCurrentProjectPreset();
    int track = 0, layer = 0;
    for (const auto& name : files)
    {
        // Slices beyond the last layer of the last track are dropped without a message.
        if (track >= kTracks)
            break;
        // The first slice of a track prepares it: the program is reset and the kind set to sample.
        // It happens once per track, before any of its paths are stored. Programs are looked up
        // with track + 1, while parameters and attributes count from 0.
        if (layer == 0)
        {
            if (auto* program = getTrackProgramPreset (track + 1))
                program->resetToSampleProgram (0);
            if (mParameterHandler != nullptr)
                mParameterHandler->setValue (kKindParameterBase + track, static_cast<float> (kSampleKind));
        }
        if (preset != nullptr)
        {
            preset->setInstrumentAttribute (track, QMXPreset::packedKey (layer), "False", false);
            preset->setInstrumentAttribute (track, QMXPreset::pathKey (layer), juce::File (name).getFullPathName(),
                                            false);
        }
        // Fills every layer of a track before moving on. With n layers per track, file i lands on
        // track i / n, layer i % n.
        if (++layer == QMXPreset::kSampleLayers)
        {
            layer = 0;
            ++track;
        }
    }
    // The hold covers the edits only and ends before the kit is applied to the engine.
    hold.reset();
    applyKitToEngine();
    return true;
}

void QMXUIEventManager::loadGridSample (int track, int layer, int index1, int index2, int value1, int value2,
                                        const juce::File& folder, int& lengthMs)
{
    // value1 and value2 select the file by number, while index1 and index2 say where it goes in
    // the grid. If no file carries these numbers nothing is sent, so the place keeps what it had.
    const auto file = QMXPresetNaming::findNumberedSampleFile (folder, value1, value2, layer);
    if (file != juce::File() && file.existsAsFile())
        loadSample (track, layer, static_cast<uint8_t> (index1), static_cast<uint8_t> (index2), kPhysicalModelKind,
                    file, false, false, lengthMs);
}

// Reloads one line of the grid after its value changed. With which set, index is a column and the
// loop walks the rows; otherwise index is a row and it walks the columns. The new value comes in
// as an argument, and only the crossing line's values are read from the preset.
void QMXUIEventManager::loadSampleGridLine (QMXPreset* preset, int track, bool which, int index, int value)
{
    if (preset == nullptr || mPresetManager == nullptr || track < 0 || track >= kTracks)
        return;
    // Layer -1 asks for the track's sample folder instead of a single layer's file.
    const juce::File folder (mPresetManager->getSamplePath (*preset, track, -1));
    int lengthMs = 0;
    const int rows = wholeParameter (*this, kGridRowsParameterBase + track);
    const int columns = wholeParameter (*this, kGridColumnsParameterBase + track);
    for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
    {
        if (which)
            for (int row = 0; row < rows; ++row)
                loadGridSample (track, layer, row, index, gridValue (*preset, track, "PARAM1_SAMPLE_VAL", row), value,
                                folder, lengthMs);
        else
            for (int column = 0; column < columns; ++column)
                loadGridSample (track, layer, index, column, value,
                                gridValue (*preset, track, "PARAM2_SAMPLE_VAL", column), folder, lengthMs);
    }
}

//==============================================================================
void QMXUIEventManager::fitEnvelopeMacrosToSample (int track, int lengthMs, int layer, bool resend)
{
    // Adapts the macros that drive the amplitude envelope's decay or release, so that their range
    // ends at a value matching the sample's length. Only a macro whose first target is one of
    // these two parameters is touched.
    auto* program = getTrackProgramPreset (track + 1);
    if (program == nullptr)
        return;
    const int envelope = amplitudeEnvelopeSlot (track + 1);
    // Turns a module slot into an envelope instance: slot 16 is instance 2. Without an amplitude
    // envelope it is -1, and the loop below skips every macro.
    const int instance = envelope >= 0 ? envelope - kFirstEnvelopeSlot : -1;

    // With a valid layer only the part between its start and end counts. A 6900 ms sample trimmed
    // to 0.25 and 0.75 leaves 3450 ms, which is 0.25 of the longest fit before the curve shapes
    // it.
    float length = static_cast<float> (lengthMs);
    if (layer >= 0 && layer < QMXPreset::kSampleLayers)
    {
        const int place = QMXPreset::kSampleLayers * track + layer;
        length *= getParameterValue (kSampleEndParameterBase + place) - getParameterValue (kSampleStartParameterBase + place);
    }
    // A trim whose end lies before its start plays nothing.
    const float v = shapeCurvePosition (std::clamp (length / kLongestFitMs, 0.0f, 1.0f));

    for (int macro = 0; macro < kMacros; ++macro)
    {
        MacroTarget first = program->getMacroTarget (macro, 0);
        if (instance < 0 || first.type != kModuleParameterTarget || first.moduleKind != kEnvelopeType
            || first.moduleInst != instance || (first.paramId != kDecayParameter && first.paramId != kReleaseParameter))
            continue;
        first.start = first.paramId == kReleaseParameter ? 81 : 0;
        first.end = raw (v);
        program->setMacroTarget (macro, 0, first);

        // The companion target: the release's curve and level, or the decay's hold.
        const int companion = first.paramId == kReleaseParameter ? kReleaseLevelParameter : kHoldParameter;
        bool placed = false;
        // Looks through the remaining targets for two things: release curve targets, which are all
        // refitted, and one place for the companion. That place is an empty target or one already
        // on the companion parameter. Targets with another purpose stay untouched, so without a
        // suitable place no companion is made.
        for (int t = 1; t < kTargets; ++t)
        {
            MacroTarget target = program->getMacroTarget (macro, t);
            if (first.paramId == kReleaseParameter && target.type == kModuleParameterTarget
                && sameModule (target, first) && target.paramId == kReleaseCurveParameter)
            {
                target.start = 162;
                // The curve runs ahead of the release and stops at full scale: v = 0.5 gives 0.75,
                // stored as 12192, and from about 0.67 on it is 16256.
                target.end = raw (std::min (1.0f, 1.5f * v));
                program->setMacroTarget (macro, t, target);
                continue;
            }
            if (placed
                || ! (isEmptyTarget (target)
                      || (target.type == kModuleParameterTarget && sameModule (target, first) && target.paramId == companion)))
                continue;
            // Starts from the target found, so fields not set below keep their values; the
            // module's identity is taken from the first target.
            MacroTarget made = target;
            made.type = kModuleParameterTarget;
            made.target = first.target;
            made.moduleLevel = first.moduleLevel;
            made.moduleKind = first.moduleKind;
            made.moduleInst = first.moduleInst;
            made.paramId = static_cast<int16_t> (companion);
            // Hold runs backwards, from full scale down to 0, while the release level runs from 0
            // up to full scale.
            made.start = companion == kHoldParameter ? static_cast<int16_t> (kFullScale) : 0;
            made.end = companion == kHoldParameter ? 0 : static_cast<int16_t> (kFullScale);
            program->setMacroTarget (macro, t, made);
            placed = true;
        }
        // Runs after all edits to the macro, the first target included, so that each value is
        // worked out from the new ranges.
        for (int t = 0; t < kTargets; ++t)
            program->updateMacroTargetValue (macro, t);
    }
    if (resend)
        resendTrackParameters (track);
}

void QMXUIEventManager::fitEnvelopeMacrosToLongestSample (int track)
{
    // Measures every layer that has a path, then fits the macros and resends the track's
    // parameters. No sample is sent to the engine.
    if (track < 0 || track >= kTracks)
        return;
    int longest = 0, longestLayer = -1;
    for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
        if (const auto path = getSamplePath (track, layer); path.isEmpty())
            continue;
        else if (const int length = sampleLengthMs (juce::File (path)); length > longest)
        {
            longest = length;
            longestLayer = layer;
        }
    fitEnvelopeMacrosToSample (track, longest, longestLayer, true);
}

} // namespace KORVANE_TAVIK_LOWBREL
