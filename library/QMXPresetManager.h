#pragma once

#include "library/KorvanePresetManager.h"

#include <functional>

namespace juce { class Image; }

namespace KORVANE_TAVIK_LOWBREL
{

class ParameterReaderInterface;
class QMXPreset;

/** The process-wide preset library of this product: every preset file of
    the library is a project preset. Message thread. */
class QMXPresetManager : public KorvanePresetManager
{
public:
    /** Scans the library at once (which may ask for the library folder). */
    static QMXPresetManager* createInstance();
    static QMXPresetManager* getInstance() noexcept { return sInstance; }
    static void deleteInstance();

    /** Id of the built-in default project. */
    static constexpr const char* kDefaultProjectId = "tavik-default-project";
    /** Root element of this product's preset headers, and the file extension. */
    static constexpr const char* kTypeTag = "QMXProject";
    static constexpr const char* kExtension = ".dat";

    std::unique_ptr<KorvanePreset> loadPresetFile (const juce::File& file) override;
    KorvanePreset* getDefaultPreset (KorvanePresetChunkInterface* chunkInterface) override;

    // Instrument resources: where a project's samples and images lie, and
    // the display names of the per-track parameters. Stored paths may use
    // "\" between folders and never lead outside the folder they are
    // relative to: one that could resolves to nothing.

    /** The full path of a track's layer 0..5, or of its physical-model sample
        folder with layer -1; empty when the track names none or the stored
        path is refused. Only reads the preset: loader threads call it too. */
    juce::String getSamplePath (const QMXPreset& preset, int track, int layer) const;
    /** "Audio\Drum{track + 1}\Layer{layer + 1}\{fileName}", stored form;
        fileName is kept to one path part. */
    static juce::String makePackedSamplePath (const juce::String& fileName, int track, int layer);
    /** The folder's file for these sample choices and velocity layer (all
        from 0) in the first name shape that any file has; among several of
        one shape, the first by name. A non-existent file when none. */
    static juce::File findNumberedSampleFile (const juce::File& folder, int firstChoice, int secondChoice,
                                              int velocityLayer);
    /** True when some track names a sample file that exists (or, for a
        physical-model track, its existing folder); the instrument kinds come
        from engine parameters 2519 + track. */
    bool presetHasSampleFiles (const QMXPreset& preset, ParameterReaderInterface& parameters) const;
    /** Copies the sample into library / "User" / project folder / the packed
        path, then points the track's layer at it (without notification).
        The packed path; empty, with the preset unchanged and any earlier copy
        kept, when the copy failed. */
    juce::String packSampleFile (QMXPreset& preset, const juce::File& sample, const juce::String& projectFolderName,
                                 int track, int layer);
    /** The author image, its name's .png or .jpg beside the preset, else the
        default project image; cached in the preset. The first miss of the
        default image in a process shows an alert. Message thread. */
    juce::Image getPresetImage (QMXPreset* preset, bool reload);
    /** The display name of a per-track parameter kind 0..38; parameterName
        gives the names of the engine's parameters. */
    static juce::String getTrackParameterName (const QMXPreset* preset, int kind, int track,
                                               const std::function<juce::String (int id)>& parameterName);
    /** Lower case with word capitals; a leading "LPF ", "BPF " or "HPF " is
        kept as written. */
    static juce::String abbreviateParameterName (const juce::String& name);
    static juce::String makeFxPresetModifiedKey (int trackOrBus, int slot);
    static juce::String makeFxPresetNumberKey (int trackOrBus, int slot);

protected:
    juce::String getDefaultPresetId() const override { return kDefaultProjectId; }

private:
    QMXPresetManager();
    ~QMXPresetManager() override;
    static QMXPresetManager* sInstance;
};

} // namespace KORVANE_TAVIK_LOWBREL
