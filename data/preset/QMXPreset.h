#pragma once

#include "data/preset/KorvanePreset.h"

#include <array>
#include <atomic>

namespace KORVANE_TAVIK_LOWBREL
{

/** The product's project preset: a project in a folder of its own,
    {root}/{User|Factory}/{name}/{name}{extension}, with one attribute map per
    track describing the instrument on it (kind, where its samples lie). */
class QMXPreset : public KorvanePreset
{
public:
    static constexpr int kTracks = 16;
    static constexpr int kSampleLayers = 6;
    static constexpr const char* kEditionAttribute = "TavikByGenreVersion";
    static constexpr const char* kEditionTag = "LWB";
    static constexpr const char* kLegacyEditionAttribute = "QrnPreset";
    static constexpr const char* kAuthorImageAttribute = "PresetAuthorImage";
    static constexpr const char* kGenerator = "Generator";
    static constexpr const char* kSamplePacked = "SAMPLE_PACKED";
    /** The value of a layer's packed attribute when its sample is packed beside the project. */
    static constexpr const char* kPackedValue = "True";
    static constexpr const char* kSamplePath = "SAMPLE_PATH";
    static constexpr const char* kRootPath = "ROOT_PATH";
    static constexpr const char* kInLibrary = "SAMPLE_IN_LIB";

    QMXPreset (KorvanePresetManagerInterface* owner, const juce::File& file, const juce::String& typeTag);
    QMXPreset (KorvanePresetManagerInterface* owner, const juce::String& typeTag, const juce::String& extension,
               const juce::File& rootFolder);
    /** A copy shares the image and never carries the delete-samples choice. */
    QMXPreset (const QMXPreset& other);
    ~QMXPreset() override;

    std::unique_ptr<KorvanePreset> createCopy (const juce::File& folder, const juce::String& name) override;
    juce::Result saveToFile (KorvanePresetChunkInterface* dataSource, bool notify) override;
    bool deleteFile() override;
    std::unique_ptr<KorvanePreset> clone() const override;
    void takeSavedState (const KorvanePreset& saved) override;
    juce::String getFileName() const override;
    void copyInstrumentsFrom (KorvanePreset& other) override;
    bool isEditionPreset() const override;
    void readXml (const juce::XmlElement* root) override;
    void writeXml (juce::XmlElement& root) const override;
    int getDataSizeHint() const override { return 38831452; }
    void migrateLegacyAttributes() override;

    // Instrument attributes, track 0..15 (out-of-range tracks read empty and
    // change nothing).
    juce::String getInstrumentAttribute (int track, const juce::String& name) const;
    void setInstrumentAttribute (int track, const juce::String& name, const juce::String& value, bool notify);
    void getInstrumentAttributeValues (int track, const juce::String& name, juce::StringArray& out) const;
    void removeInstrumentAttribute (int track, const juce::String& name, const juce::String& value);
    void clearInstrumentAttributes (int track, QMXPresetChunkInterface* chunkInterface, int kind);
    const PresetAttributeMap* getInstrumentAttributes (int track) const;
    static juce::String instrumentAttributesElementName (int track);
    void writeInstrumentAttributes (int track, juce::XmlElement& root) const;
    void readInstrumentAttributes (int track, const juce::XmlElement* root);
    void readInstrumentAttributesFrom (int sourceTrack, int targetTrack, const juce::XmlElement* root);
    bool usesPackedSamples() const;
    void copyInstrumentSampleLocations (const QMXPreset& source, int sourceTrack, int targetTrack);
    static juce::String packedKey (int layer) { return juce::String (kSamplePacked) + "_" + juce::String (layer); }
    static juce::String pathKey (int layer) { return juce::String (kSamplePath) + "_" + juce::String (layer); }

    void setGenreVersionTag (const juce::String& tag, bool on);

    /** Move the whole project folder; false (nothing moved, nothing changed)
        when the copy failed. */
    bool makeFactoryPreset();
    bool makeUserPreset();

    // Partial loads of another project file into this (current) project. The
    // source file is read and checked whole first (its container, and the
    // project data inside as the consumer reads it): a missing or damaged one
    // is refused with an error and changes nothing.
    /** Runs the part of a load that changes what the library's readers see
        of this project (its instrument attributes, its modified flag): the
        owner hands it to the thread they read on. Empty: run in place. */
    using HeaderRunner = std::function<void (const std::function<void()>&)>;
    /** `beforeApply` runs once the source has passed its check, through
        `runHeader` as the header's changes do. */
    juce::Result loadPatternsInto (QMXPresetChunkInterface* consumer, const QMXPreset& source,
                                   const std::function<void()>& beforeApply = {}, const HeaderRunner& runHeader = {});
    juce::Result loadPatternInto (QMXPresetChunkInterface* consumer, const QMXPreset& source, int sourceBank,
                                  int targetBank, int sourcePattern, int targetPattern,
                                  const HeaderRunner& runHeader = {});
    juce::Result loadBankInto (QMXPresetChunkInterface* consumer, const QMXPreset& source, int sourceBank,
                               int targetBank, const HeaderRunner& runHeader = {});
    juce::Result loadKitFrom (QMXPresetChunkInterface* consumer, const QMXPreset& source,
                              const HeaderRunner& runHeader = {});
    juce::Result loadInstrumentFrom (QMXPresetChunkInterface* consumer, const QMXPreset& source, int sourceTrack,
                                     int targetTrack, const HeaderRunner& runHeader = {});

    void setDeleteSamples (bool deleteSamples) noexcept { mDeleteSamples = deleteSamples; }
    bool getDeleteSamples() const noexcept { return mDeleteSamples; }
    /** The author image the library caches; the preset only keeps a reference. */
    void setImage (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> image) { mImage = std::move (image); }
    juce::ReferenceCountedObject* getImage() const noexcept { return mImage.get(); }

    /** Another value after every change of the instrument attributes, and
        unique across presets: a reader that saw a preset's stamp has seen
        its attributes as they still are while the stamp stays. */
    uint64_t getInstrumentAttributesStamp() const noexcept { return mAttributesStamp.load (std::memory_order_acquire); }

private:
    static bool validTrack (int track) noexcept { return track >= 0 && track < kTracks; }
    static uint64_t nextAttributesStamp() noexcept;
    void stampAttributes() noexcept;
    juce::File projectFile (const juce::String& classFolderName, const juce::String& name) const;
    bool isProjectFolder (const juce::File& folder) const;
    bool moveProjectFolder (bool toFactory);
    /** Empties the maps first as the load needs, applies header then payload. */
    juce::Result loadPartFrom (const QMXPresetChunkInterface* consumer, const QMXPreset& source, bool wantHeader,
                               const std::function<void (const juce::XmlElement*)>& takeHeader,
                               const std::function<void (juce::InputStream&)>& takePayload,
                               const std::function<void()>& beforeApply = {}, const HeaderRunner& runHeader = {});
    void removeStaleFile (const juce::File& previous);
    /** The class folder (User, Factory, Factory/Demo) a project file lies in,
        or none. */
    static juce::File classFolderOf (const juce::File& file);
    /** The file's header names this preset's ids. */
    bool isOwnFile (const juce::File& file) const;

    std::array<PresetAttributeMap, kTracks> mInstrumentAttributes;
    std::atomic<uint64_t> mAttributesStamp { nextAttributesStamp() };
    bool mDeleteSamples = false;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> mImage;
};

} // namespace KORVANE_TAVIK_LOWBREL
