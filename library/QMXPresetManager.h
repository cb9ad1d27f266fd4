#pragma once

#include "data/preset/QMXPresetNaming.h"
#include "library/KorvanePresetManager.h"

#include <set>

namespace juce { class Image; }

namespace KORVANE_TAVIK_LOWBREL
{

class ParameterReaderInterface;
class QMXPreset;

/** One instrument of the library: a track 0..15 of a project preset. */
struct InstrumentKey
{
    juce::String ids;
    int instrument = 0;

    bool operator< (const InstrumentKey& other) const noexcept
    {
        const int order = ids.compare (other.ids);
        return order != 0 ? order < 0 : instrument < other.instrument;
    }
    bool operator== (const InstrumentKey& other) const noexcept
    {
        return instrument == other.instrument && ids == other.ids;
    }
};

using InstrumentKeySet = std::set<InstrumentKey>;

/** Progress of a long library operation, a fraction 0..1. */
class KorvaneProgressListener
{
public:
    virtual ~KorvaneProgressListener() = default;
    virtual void progress (double) {}
};

/** The process-wide preset library of this product: every preset file of
    the library is a project preset, and attributes are indexed per
    instrument (project, track). Message thread, or the bundle threads while
    the filter manager that runs them waits. */
class QMXPresetManager : public KorvanePresetManager
{
public:
    /** Scans the library at once (a missing folder is an empty library). */
    static QMXPresetManager* createInstance();
    static QMXPresetManager* getInstance() noexcept { return sInstance; }
    static void deleteInstance();

    /** Ids and name of the built-in default project. */
    static constexpr const char* kDefaultProjectId = "New Project";
    /** Its file in the private temporary folder. */
    static constexpr const char* kDefaultProjectFileName = "qmx_default_preset";
    /** Root element of this product's preset headers, and the file extension. */
    static constexpr const char* kTypeTag = "QMXProject";
    static constexpr const char* kExtension = ".dat";

    static constexpr int kTracks = 16;

    /** The schema this library declares before the base adds "Demo" and
        "Fact_User". */
    static PresetAttributeSchema createSchema();

    /** Some user preset's display name is exactly name. */
    bool isUserPresetName (const juce::String& name) const;

    /** Scans again and announces the presets. */
    void rescanLibrary();

    std::unique_ptr<KorvanePreset> loadPresetFile (const juce::File& file) override;
    KorvanePreset* getDefaultPreset (KorvanePresetChunkInterface* chunkInterface) override;
    /** The caller made the default project just now from a working copy as
        that is built: the default's file holds that built state until it is
        written again. */
    void noteDefaultHoldsBuiltState (const KorvanePreset* preset);
    /** preset is the default project and its file still holds a built
        working copy's state: a working copy as built that takes it as its
        project needs to read nothing. */
    bool holdsBuiltState (const KorvanePreset* preset) const;
    KorvanePreset* duplicatePreset (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset, bool notify,
                                    const juce::String& name) override;
    /** Every indexed attribute but "Drum". */
    void getLibraryAttributeNames (juce::StringArray& out) override;
    void getLibraryAttributeValues (const juce::String& name, juce::StringArray& out) override;
    /** Builds the instrument index: a preset-level value stands for all 16
        instruments of its preset. */
    void rebuildIndex() override;
    void findPresetIdsWithValue (const juce::String& attribute, const juce::String& value,
                                 std::set<juce::String>& ids) const override;

    /** Does not refresh the index: callers do. */
    void findInstrumentsWithValue (const juce::String& attribute, const juce::String& value,
                                   InstrumentKeySet& keys) const;
    /** Every instrument of the presets the library holds now. */
    InstrumentKeySet getInstrumentRegister() const;

    KorvanePreset* addPresetWithInstruments (std::unique_ptr<KorvanePreset> preset, bool notify,
                                             KorvaneProgressListener* progress);
    /** Copies byteCount bytes of stream into folder/name.dat and adds the
        preset under a free id. Null (and no file left, an existing one kept)
        when the stream holds fewer bytes or they are no readable preset; the
        stream has then been read up to byteCount bytes all the same. */
    KorvanePreset* importPresetFromStream (const juce::String& ids, const juce::String& name,
                                           juce::InputStream& stream, juce::int64 byteCount,
                                           const juce::File& folder, KorvaneProgressListener* progress);
    /** Tags every project of the library that belongs to another edition as
        this edition's, then scans again. */
    void adoptOtherEditionPresets();

    // Instrument resources: where a project's samples and images lie (the
    // names they are shown by are QMXPresetNaming's). Stored paths may use
    // "\" between folders and never lead outside the folder they are
    // relative to: one that could resolves to nothing.

    /** The full path of a track's layer 0..5, or of its physical-model sample
        folder with layer -1; empty when the track names none or the stored
        path is refused. Only reads the preset: loader threads call it too. */
    juce::String getSamplePath (const QMXPreset& preset, int track, int layer) const;
    /** "Audio\Drum{track + 1}\Layer{layer + 1}\{fileName}", stored form;
        fileName is kept to one path part. */
    static juce::String makePackedSamplePath (const juce::String& fileName, int track, int layer);
    /** True when some track names a sample file that exists (or, for a
        physical-model track, its existing folder); the instrument kinds come
        from engine parameters 2519 + track. */
    bool presetHasSampleFiles (const QMXPreset& preset, ParameterReaderInterface& parameters) const;
    /** Copies the sample into library / "User" / project folder / the packed
        path (of packedName when given, else of the sample's own name), then
        points the track's layer at it (without notification).
        The packed path; empty, with the preset unchanged and any earlier copy
        kept, when the copy failed. */
    juce::String packSampleFile (QMXPreset& preset, const juce::File& sample, const juce::String& projectFolderName,
                                 int track, int layer, const juce::String& packedName = {});

    // Project-bundle sections: the samples, sample sets and author image that
    // follow a project's file inside a bundle.

    /** The sample files a bundle carries, and those its project names but
        it leaves out (missing, or no WAV or AIFF file), by full path. */
    struct PackedSamples
    {
        juce::StringArray packed;
        juce::StringArray leftOut;
    };

    /** Writes each "Sample" track's layers' records, and each "Physical
        Model" track's section, and points the preset at the packed places
        (without notification); missing files and files that are no WAV or
        AIFF file are written as absent. With packIntoLibrary the files are
        copied into library / "User" / projectFolderName first; without it
        only the preset object changes (an export from a copy). */
    void writeInstrumentSamples (QMXPreset& preset, const juce::String& projectFolderName, juce::OutputStream& out,
                                 KorvaneProgressListener* progress, bool packIntoLibrary, PackedSamples& listed);
    void writePhysicalModelSamples (QMXPreset& preset, int track, juce::OutputStream& out,
                                    KorvaneProgressListener* progress, bool packIntoLibrary, PackedSamples& listed);
    /** Nothing when the preset names no image of 1 byte or more beside it. */
    void writeAuthorImage (const QMXPreset& preset, juce::OutputStream& out);
    /** Writes the sections' files below the preset's folder and points the
        preset at them (without notification); names that would lead out of
        it are read and dropped. False when the stream is damaged: a size
        that is negative or larger than what is left, or cut short. */
    bool readInstrumentSamples (juce::InputStream& in, QMXPreset& preset, KorvaneProgressListener* progress);
    bool readPhysicalModelSamples (QMXPreset& preset, int track, juce::InputStream& in);
    /** Leaves the stream where it was when no image section follows. */
    bool readAuthorImage (juce::InputStream& in, QMXPreset& preset);
    /** The author image, its name's .png or .jpg beside the preset, else the
        default project image; cached in the preset. The first miss of the
        default image in a process shows an alert. Message thread. */
    juce::Image getPresetImage (QMXPreset* preset, bool reload);

protected:
    juce::String getDefaultPresetId() const override { return kDefaultProjectId; }

private:
    QMXPresetManager();
    ~QMXPresetManager() override;
    static QMXPresetManager* sInstance;

    using InstrumentIndex =
        std::map<juce::String, std::multimap<juce::String, InstrumentKey, AttributeNameLess>, AttributeNameLess>;
    InstrumentIndex mInstrumentIndex;
    const KorvanePreset* mBuiltStateDefault = nullptr;
    juce::File mBuiltStateFile;
    uint32_t mBuiltStateWrites = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
