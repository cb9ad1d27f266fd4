/*
 * Writes a project's samples and author image into a bundle stream and reads them back into files
 * below the preset's folder. The stream does not say which kind of section a track has: writer and
 * reader both take it from the preset's generator attribute, so the preset must be loaded before
 * its samples are read. Sections follow in track order with fixed record counts, and each reader
 * must consume exactly what its writer produced, including bytes it drops. The image section is
 * optional and is recognised by its tag. Attribute changes are made without notification.
 */
#include "library/QMXPresetManager.h"

#include "data/preset/QMXPreset.h"
#include "library/BundleStreams.h"
#include "library/SampleFiles.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kSampleGenerator = "Sample";
constexpr const char* kPhysicalModelGenerator = "Physical Model";
constexpr const char* kAuthorImageTag = "AUTHOR_IMAGE_TAG";
// A digit 0..5 is appended to each, as in "PARAM1_SAMPLE_VAL_0", giving the six choices of each
// parameter.
constexpr const char* kFirstChoiceKey = "PARAM1_SAMPLE_VAL_";
constexpr const char* kSecondChoiceKey = "PARAM2_SAMPLE_VAL_";
constexpr int kVelocityLayers = 6;
constexpr int kChoices = 6;
// Marks an empty slot in a physical-model section. Zero cannot serve, since there a size of 0 is
// followed by a name. In the "Sample" records 0 is the mark for absent.
constexpr int32_t kNoSample = -1;

juce::String packedFolderPath (int track)
{
    // Stored form with a backslash, "Audio\Drum1" for track 0. Outside Windows that is an ordinary
    // file-name character, so callers swap it for "/" before building a File.
    return "Audio\\Drum" + juce::String (track + 1);
}

// Tests for emptiness and separators only. A name such as ".." passes, which is why callers also
// put the name through bundlePathBelow.
bool isOnePathPart (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\");
}

/** An AIFF sample travels as ".aiff" whatever its own extension's spelling. */
juce::String carriedName (const juce::File& sample)
{
    const auto name = sample.getFileName();
    const bool aiff = sample.hasFileExtension (".aif;.aiff");
    // The extension test ignores case but endsWith does not, so "kick.aif" and "kick.AIFF" both
    // become "kick.aiff", while "kick.aiff" and "kick.wav" stay as they are.
    return aiff && ! name.endsWith (".aiff") ? sample.getFileNameWithoutExtension() + ".aiff" : name;
}

/** size bytes of the stream into folder / name when name is one path part
    inside it, else read and dropped. */
void readNamedFile (BundleReader& reader, const juce::File& folder, const juce::String& name, int32_t size,
                    const juce::String& presetExtension)
{
    const auto target = isOnePathPart (name) ? bundlePathBelow (folder, name, presetExtension) : juce::File();
    // An empty File means the name was refused. The bytes are consumed either way, or the next
    // record would be read from the middle of this one.
    if (target == juce::File())
        reader.skip (size);
    else
        reader.copyToFile (size, target);
}
} // namespace

// ---------------------------------------------------------------- writing

void QMXPresetManager::writeInstrumentSamples (QMXPreset& preset, const juce::String& projectFolderName,
                                               juce::OutputStream& out, KorvaneProgressListener* progress,
                                               bool packIntoLibrary, PackedSamples& listed)
{
    for (int track = 0; track < kTracks; ++track)
    {
        const auto generator = preset.getInstrumentAttribute (track, QMXPresetNaming::kGenerator);
        if (generator == kSampleGenerator)
        {
            for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
            {
                // A packed sample is read where its project's class keeps it.
                const auto path = getSamplePath (preset, track, layer);
                const juce::File source = path.isNotEmpty() ? juce::File (path) : juce::File();
                // Only what the sample loader reads travels: a path from a
                // foreign project may name any file of this system.
                const bool carried = source.existsAsFile() && whyNoSampleFile (source).isEmpty();
                const auto name = carriedName (source);
                // Negative sizes become 0, the mark for an absent sample, so the reader sees one
                // form only.
                const auto size = carried ? std::max (BundleOut::carriedSize (source), 0) : 0;
                BundleOut::writeInt32 (out, track);
                BundleOut::writeInt32 (out, layer);
                BundleOut::writeInt32 (out, size);
                juce::String packed;
                if (carried && packIntoLibrary)
                {
                    // Also points the layer at the copy. The result is empty when the copy failed,
                    // and the preset then keeps its old path.
                    packed = packSampleFile (preset, source, projectFolderName, track, layer, name);
                }
                else if (carried)
                {
                    packed = makePackedSamplePath (name, track, layer);
                    // Without a library copy only the attributes change: path and packed flag
                    // together name the place the reader will create.
                    preset.setInstrumentAttribute (track, QMXPreset::packedKey (layer), QMXPreset::kPackedValue, false);
                    preset.setInstrumentAttribute (track, QMXPreset::pathKey (layer), packed, false);
                }
                if (carried)
                    listed.packed.add (source.getFullPathName());
                else if (path.isNotEmpty())
                    listed.leftOut.add (source.getFullPathName());
                if (size > 0)
                {
                    // After a failed library copy the sample still travels: its packed path is
                    // made up here and the bytes come from the original file.
                    BundleOut::writeString (out, packed.isNotEmpty() ? packed
                                                                     : makePackedSamplePath (name, track, layer));
                    BundleOut::writeFileBytes (out, source, size);
                }
            }
        }
        else if (generator == kPhysicalModelGenerator)
        {
            writePhysicalModelSamples (preset, track, out, progress, packIntoLibrary, listed);
        }
        if (progress != nullptr)
            progress->progress ((track + 1) / double (kTracks) * 0.8);
    }
}

// The section is the track number, then for each of 6 velocities its number and 36 slots, second
// choice running fastest. A slot is a size, followed by file name and bytes unless the size marks
// it empty. The slot count never varies, so a track without any sample folder still writes its
// full section.
void QMXPresetManager::writePhysicalModelSamples (QMXPreset& preset, int track, juce::OutputStream& out,
                                                  KorvaneProgressListener* progress, bool packIntoLibrary,
                                                  PackedSamples& listed)
{
    const double lo = (track + 1) / double (kTracks) * 0.8;
    const double hi = (track + 2) / double (kTracks) * 0.8;
    BundleOut::writeInt32 (out, track);

    // Layer -1 asks for the track's sample folder instead of a single layer's file.
    const auto rootPath = getSamplePath (preset, track, -1);
    const juce::File root = rootPath.isNotEmpty() ? juce::File (rootPath) : juce::File();
    // The packed place is relative to the preset's folder, so a preset that has no file yet keeps
    // its attributes.
    if (root != juce::File() && root.isDirectory() && preset.getFile() != juce::File())
    {
        const auto packed = preset.getFolder().getChildFile (packedFolderPath (track).replaceCharacter ('\\', '/'));
        // The attributes change at once when nothing is to be copied or the set already lies
        // there. Otherwise they change only after a successful copy, so a failed one leaves the
        // preset pointing at the old folder.
        if (! packIntoLibrary || packed == root || copySampleSet (root, packed))
        {
            // Notified by the exporter's owner on the message thread.
            preset.setInstrumentAttribute (track, QMXPreset::kRootPath, packedFolderPath (track), false);
            preset.setInstrumentAttribute (track, QMXPreset::kSamplePacked, QMXPreset::kPackedValue, false);
        }
    }

    for (int velocity = 0; velocity < kVelocityLayers; ++velocity)
    {
        BundleOut::writeInt32 (out, velocity);
        for (int first = 0; first < kChoices; ++first)
        {
            const auto firstValue = preset.getInstrumentAttribute (track, kFirstChoiceKey + juce::String (first));
            for (int second = 0; second < kChoices; ++second)
            {
                const auto secondValue =
                    preset.getInstrumentAttribute (track, kSecondChoiceKey + juce::String (second));
                // The numbered files are looked up where the set was before packing.
                auto file = firstValue.isEmpty() || secondValue.isEmpty() || root == juce::File()
                                ? juce::File()
                                : QMXPresetNaming::findNumberedSampleFile (root, firstValue.getIntValue(),
                                                                           secondValue.getIntValue(), velocity);
                if (file != juce::File() && whyNoSampleFile (file).isNotEmpty())
                {
                    listed.leftOut.add (file.getFullPathName());
                    // Emptying file lets a refused sample take the same path as a missing one,
                    // which keeps the slot in its place.
                    file = juce::File();
                }
                const auto size = BundleOut::carriedSize (file);
                BundleOut::writeInt32 (out, size);
                if (size >= 0)
                {
                    listed.packed.add (file.getFullPathName());
                    BundleOut::writeString (out, file.getFileName());
                    BundleOut::writeFileBytes (out, file, size);
                }
            }
        }
        if (progress != nullptr)
            progress->progress (lo + (hi - lo) * (velocity + 1) / kVelocityLayers);
    }
}

void QMXPresetManager::writeAuthorImage (const QMXPreset& preset, juce::OutputStream& out)
{
    const auto name = preset.getAttribute (QMXPreset::kAuthorImageAttribute);
    // An unset attribute gives an empty name and ends here too.
    if (! isOnePathPart (name) || preset.getFile() == juce::File())
        return;
    const auto image = bundlePathBelow (preset.getFolder(), name, {});
    const auto size = BundleOut::carriedSize (image);
    // Nothing has been written up to this point, so leaving here gives no section at all rather
    // than a tag without an image.
    if (size < 1)
        return;
    BundleOut::writeString (out, kAuthorImageTag);
    BundleOut::writeInt32 (out, size);
    BundleOut::writeString (out, image.getFileName());
    BundleOut::writeFileBytes (out, image, size);
}

// ---------------------------------------------------------------- reading

bool QMXPresetManager::readInstrumentSamples (juce::InputStream& in, QMXPreset& preset,
                                              KorvaneProgressListener* progress)
{
    // Files land below this folder, so the preset must already have its final file when this is
    // called.
    const auto folder = preset.getFolder();
    for (int track = 0; track < kTracks; ++track)
    {
        const auto generator = preset.getInstrumentAttribute (track, QMXPresetNaming::kGenerator);
        if (generator == kSampleGenerator)
        {
            BundleReader reader (in);
            for (int layer = 0; layer < QMXPreset::kSampleLayers && reader.ok(); ++layer)
            {
                // The track and layer numbers are read only to move past them; the loop counters
                // give the order and the stored path gives the place.
                reader.readInt32();
                reader.readInt32();
                const auto size = reader.readSize();
                if (size <= 0)
                    continue;
                const auto target = bundlePathBelow (folder, reader.readString(), getPresetExtension());
                if (target == juce::File())
                    reader.skip (size);
                else
                    reader.copyToFile (size, target);
            }
            if (! reader.ok())
                return false;
            // Runs from 0.5 at track 0 to 0.78125 at track 15.
            if (progress != nullptr)
                progress->progress (0.5 + 0.3 * track / kTracks);
        }
        else if (generator == kPhysicalModelGenerator && ! readPhysicalModelSamples (preset, track, in))
        {
            return false;
        }
    }
    return true;
}

bool QMXPresetManager::readPhysicalModelSamples (QMXPreset& preset, int track, juce::InputStream& in)
{
    // The set goes into the project's own folder: a sample folder the file
    // names elsewhere (a full path, the library) is never written into.
    const auto folder = preset.getFolder();
    juce::File target;
    if (preset.getInstrumentAttribute (track, QMXPreset::kSamplePacked) == QMXPreset::kPackedValue)
        target = bundlePathBelow (folder, preset.getInstrumentAttribute (track, QMXPreset::kRootPath),
                                  getPresetExtension());
    // Reached when the set is not marked packed, its path is refused, or its folder does not
    // exist. The standard place for the track is then used, "Audio/Drum3" for track 2.
    if (target == juce::File() || ! target.isDirectory())
    {
        target = folder.getChildFile (packedFolderPath (track).replaceCharacter ('\\', '/'));
        if (! target.createDirectory())
            target = juce::File();
        preset.setInstrumentAttribute (track, QMXPreset::kRootPath, packedFolderPath (track), false);
        // Path and flag belong together: the test above uses the stored path only when the flag
        // marks it as packed.
        preset.setInstrumentAttribute (track, QMXPreset::kSamplePacked, QMXPreset::kPackedValue, false);
    }

    BundleReader reader (in);
    reader.readInt32();
    for (int velocity = 0; velocity < kVelocityLayers && reader.ok(); ++velocity)
    {
        reader.readInt32();
        // One loop over 36 slots matches the writer's two nested loops of 6. Slot 8 is first
        // choice 1, second choice 2.
        for (int slot = 0; slot < kChoices * kChoices && reader.ok(); ++slot)
        {
            // Read as a plain integer because -1 is a valid mark here. Any other negative size, or
            // one larger than what is left, is damage.
            const auto size = reader.readInt32();
            if (size == kNoSample)
                continue;
            if (size < 0 || size > reader.remaining())
            {
                // Marks the reader as failed, which also stops the velocity loop and makes the
                // method return false; the break leaves only the slot loop.
                reader.fail();
                break;
            }
            const auto name = reader.readString();
            readNamedFile (reader, target, name, size, getPresetExtension());
        }
    }
    return reader.ok();
}

bool QMXPresetManager::readAuthorImage (juce::InputStream& in, QMXPreset& preset)
{
    // Remembered because the section is optional: the bytes read as a tag may belong to whatever
    // comes next.
    const auto start = in.getPosition();
    BundleReader reader (in);
    const auto tag = reader.readString();
    const auto size = reader.readInt32();
    // The writer never stores an image of size 0, so 0 counts as no section. The result is then
    // whether the stream could be set back, so a missing image is not an error.
    if (! reader.ok() || tag != kAuthorImageTag || size == 0)
        return in.setPosition (start);
    // The tag did match here, so a bad size means a damaged section and the stream is not set
    // back.
    if (size < 0 || size > reader.remaining())
        return false;
    const auto name = reader.readString();
    const auto folder = preset.getFolder();
    const auto target = isOnePathPart (name) ? bundlePathBelow (folder, name, getPresetExtension()) : juce::File();
    if (target == juce::File())
    {
        reader.skip (size);
        // A refused name loses the image but not the import, provided the bytes could be skipped.
        return reader.ok();
    }
    reader.copyToFile (size, target);
    // The attribute is set only once the file is there, so a failed copy leaves the preset's
    // earlier image name in place.
    if (reader.ok() && target.existsAsFile())
        preset.setAttribute (QMXPreset::kAuthorImageAttribute, target.getFileName(), false);
    return reader.ok();
}

} // namespace KORVANE_TAVIK_LOWBREL
