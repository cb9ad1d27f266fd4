/*
 * Turns the sample and image names stored in a preset into files on disk, and copies files to
 * where those names will find them. A stored path is resolved by a mode attribute kept beside it:
 * in the preset's own folder, in the library, or as an absolute path. Packing writes the same two
 * attributes that resolving reads, so both must agree on keys, separators and folder layout.
 * Failure is mostly reported as an empty string, an invalid file or an invalid image, which
 * callers test before use. Preset images are found once and then held by the preset until a
 * reload.
 */
#include "library/QMXPresetManager.h"
#include "library/SampleFiles.h"

#include "data/files/AtomicFileWrite.h"
#include "data/preset/QMXPreset.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "library/KorvaneFindFolder.h"
#include "library/StoredPaths.h"
#include "platform/QMXDialogs.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The first of a run of parameters, one per track: track 0 reads 2519, track 3 reads 2522.
constexpr int kInstrumentKindParameter = 2519;
constexpr int kPhysicalModelKind = 2;

/** The stored path below base, or nothing when it could lead elsewhere:
    absolute, from a home folder or a drive, or with a ".." part. An empty
    path names no sample, never base itself. */
juce::String resolveBelow (const juce::File& base, const juce::String& stored)
{
    const auto path = withForwardSeparators (stored);
    if (base == juce::File() || path.isEmpty() || leadsElsewhere (path))
        return {};
    return base.getChildFile (path).getFullPathName();
}

/** A name made one path part, keeping every other character. */
juce::String onePathPart (const juce::String& name)
{
    // Both separators are replaced whatever the platform, so "a/b\c" becomes "a_b_c".
    const auto part = name.replaceCharacter ('\\', '_').replaceCharacter ('/', '_');
    // "." and ".." hold no separator but would still name another folder, so they become "_" like
    // an empty name.
    return part.isEmpty() || part == "." || part == ".." ? juce::String ("_") : part;
}

/** A stored file name beside the preset; an invalid file when the name is
    not exactly one path part, or the preset has no folder. */
juce::File besidePreset (const QMXPreset& preset, const juce::String& name)
{
    // The name is compared with its cleaned form and refused if they differ, not repaired:
    // "art/cover.png" is no match for "art_cover.png".
    if (preset.getFile() == juce::File() || name.isEmpty() || name != onePathPart (name))
        return {};
    return preset.getFolder().getChildFile (name);
}

juce::Image cachedImage (const QMXPreset& preset)
{
    // The new Image shares the stored pixels through a counted pointer; nothing is copied.
    if (auto* pixels = dynamic_cast<juce::ImagePixelData*> (preset.getImage()))
        return juce::Image (juce::ImagePixelData::Ptr (pixels));
    return {};
}

juce::Image keepImage (QMXPreset& preset, const juce::Image& image)
{
    // An invalid image is stored as null, so the next getPresetImage call searches again instead
    // of finding a cached failure.
    preset.setImage (image.isValid() ? image.getPixelData() : nullptr);
    return image;
}

// Shared by the whole process and never reset here, so the alert appears at most once per run.
std::atomic<bool> gMissingDefaultImageShown { false };
} // namespace

// Layer -1 asks for the track's root path, 0 and up for one sample layer. Each has a mode and a
// path attribute, and the mode decides what the path is relative to. An empty result means nothing
// usable is stored; a path returned is not checked for existence.
juce::String QMXPresetManager::getSamplePath (const QMXPreset& preset, int track, int layer) const
{
    if (track < 0 || track >= QMXPreset::kTracks || layer < -1 || layer >= QMXPreset::kSampleLayers)
        return {};
    const auto mode = preset.getInstrumentAttribute (track, layer < 0 ? juce::String (QMXPreset::kSamplePacked)
                                                                      : QMXPreset::packedKey (layer));
    const auto path = preset.getInstrumentAttribute (track, layer < 0 ? juce::String (QMXPreset::kRootPath)
                                                                      : QMXPreset::pathKey (layer));

    if (mode == QMXPreset::kPackedValue)
    {
        const auto classFolder = preset.getAttribute (KorvanePreset::kFactUser);
        // The attribute's value becomes a folder name below, so only these two exact words are let
        // through.
        if (classFolder != "User" && classFolder != "Factory")
            return {};
        const auto library = getLibraryFolder();
        // Checked before descending, because a child of an invalid file no longer equals
        // juce::File() and would pass the test in resolveBelow.
        if (library == juce::File())
            return {};
        // With class "User" and preset folder "Kit", a stored "Audio\Drum1\Layer2\kick.wav" gives
        // User/Kit/Audio/Drum1/Layer2/kick.wav below the library folder.
        return resolveBelow (library.getChildFile (classFolder).getChildFile (presetPathComponent (preset.getName())),
                             path);
    }
    if (mode == QMXPreset::kInLibrary)
        return resolveBelow (getLibraryFolder(), path);

    // Any other mode value, an empty one included, means an absolute path. It must start at the
    // root, so relative paths and drive letters are refused.
    const auto full = withForwardSeparators (path);
    if (! full.startsWithChar ('/') || hasParentPart (full))
        return {};
    return juce::File (full).getFullPathName();
}

// Indices count from 0 but folders from 1: track 0, layer 1 and "a/b.wav" give
// "Audio\Drum1\Layer2\a_b.wav". Backslashes are the stored form; users of the path convert them
// before touching the disk.
juce::String QMXPresetManager::makePackedSamplePath (const juce::String& fileName, int track, int layer)
{
    return "Audio\\Drum" + juce::String (track + 1) + "\\Layer" + juce::String (layer + 1) + "\\"
           + onePathPart (fileName);
}

// Stops at the first sample found. The track's kind parameter decides which paths count, not the
// attributes present.
bool QMXPresetManager::presetHasSampleFiles (const QMXPreset& preset, ParameterReaderInterface& parameters) const
{
    for (int track = 0; track < QMXPreset::kTracks; ++track)
    {
        const int kind = static_cast<int> (parameters.getParameterValue (kInstrumentKindParameter + track));
        if (kind == kPhysicalModelKind)
        {
            // The root path may be a folder as well as a file, hence exists() here and
            // existsAsFile() for layers.
            if (const auto path = getSamplePath (preset, track, -1); path.isNotEmpty() && juce::File (path).exists())
                return true;
            // Layer paths still stored on such a track are not counted.
            continue;
        }
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
            if (const auto path = getSamplePath (preset, track, layer);
                path.isNotEmpty() && juce::File (path).existsAsFile())
                return true;
    }
    return false;
}

// Copies first and changes the attributes last, returning the stored path, or an empty string with
// the preset untouched. getSamplePath finds the copy only while the preset's class is "User" and
// its name gives the same folder as projectFolderName. Layer -1 is not accepted here.
juce::String QMXPresetManager::packSampleFile (QMXPreset& preset, const juce::File& sample,
                                               const juce::String& projectFolderName, int track, int layer,
                                               const juce::String& packedName)
{
    if (track < 0 || track >= QMXPreset::kTracks || layer < 0 || layer >= QMXPreset::kSampleLayers
        || ! sample.existsAsFile() || getLibraryFolder() == juce::File())
        return {};
    const auto packed = makePackedSamplePath (packedName.isNotEmpty() ? packedName : sample.getFileName(), track, layer);
    const auto destination = getLibraryFolder()
                                 .getChildFile ("User")
                                 .getChildFile (presetPathComponent (projectFolderName))
                                 .getChildFile (withForwardSeparators (packed));
    // A sample already in its place is not copied onto itself, but the attributes are still
    // written.
    if (sample != destination)
    {
        // Through a file beside the destination: a failed copy leaves an
        // earlier one whole, and the preset keeps naming what it named.
        if (! destination.getParentDirectory().createDirectory())
            return {};
        juce::FileInputStream in (sample);
        // -1 copies to the end of the stream; comparing with the total length turns a short read
        // into a failure.
        if (! in.openedOk()
            || writeFileAtomically (destination, [&in] (juce::OutputStream& out) {
                   return out.writeFromInputStream (in, -1) == in.getTotalLength();
               }).failed())
            return {};
    }
    preset.setInstrumentAttribute (track, QMXPreset::packedKey (layer), QMXPreset::kPackedValue, false);
    preset.setInstrumentAttribute (track, QMXPreset::pathKey (layer), packed, false);
    return packed;
}

// Looks in order at the image already held, the file named by the attribute, a file named after
// the preset, and the default image. A default image is held too, so a file added later shows only
// after a reload.
juce::Image QMXPresetManager::getPresetImage (QMXPreset* preset, bool reload)
{
    if (preset == nullptr)
        return {};
    if (preset->getImage() != nullptr)
    {
        if (! reload)
            return cachedImage (*preset);
        // The framework's cache knows an image by its path alone: without
        // this a reload would find the old one again.
        preset->setImage (nullptr);
        // Must follow the preset letting go of its image, since the cache frees only images
        // nothing else holds.
        juce::ImageCache::releaseUnusedImages();
    }

    const auto named = preset->getAttribute (QMXPreset::kAuthorImageAttribute);
    if (const auto file = besidePreset (*preset, named); file.existsAsFile())
    {
        if (const auto image = juce::ImageCache::getFromFile (file); image.isValid())
            return keepImage (*preset, image);
    }

    // What is found is kept in memory only: drawing a project in a view never
    // writes its file (factory projects among them); a save stores it.

    for (const char* extension : { ".png", ".jpg" })
    {
        const auto file = besidePreset (*preset, presetPathComponent (preset->getName()) + extension);
        if (! file.existsAsFile())
            continue;
        if (const auto image = juce::ImageCache::getFromFile (file); image.isValid())
        {
            // The next reload then finds this file by its attribute, without trying the extensions
            // again.
            preset->setAttribute (QMXPreset::kAuthorImageAttribute, file.getFileName(), false);
            keepImage (*preset, image);
            return image;
        }
    }

    const auto resources = mFolderLocator != nullptr ? mFolderLocator->getResourcesFolder() : juce::File();
    const auto fallback = resources == juce::File()
                              ? juce::Image()
                              : juce::ImageCache::getFromFile (resources.getChildFile ("Project/DefaultProject.png"));
    // A missing installation would otherwise alert on every preset the
    // browser draws.
    if (! fallback.isValid() && ! gMissingDefaultImageShown.exchange (true))
        showMessageBox (0, "Error", "Can not find ressource files, please reinstall the application", {});
    return keepImage (*preset, fallback);
}

// ---------------------------------------------------------------- sample files

juce::String whyNoSampleFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! file.existsAsFile() || ! in.openedOk())
        return "it cannot be opened";
    // Twelve bytes hold the container tag at 0, four bytes of size, and the form type at 8.
    uint8_t head[12] = {};
    const auto got = in.read (head, sizeof (head));
    const auto is = [&] (size_t at, const char* tag) {
        const size_t n = std::strlen (tag);
        // The length test keeps short files from matching: a tag of four at offset 8 needs all 12
        // bytes read.
        return got >= static_cast<int> (at + n) && std::memcmp (head + at, tag, n) == 0;
    };
    const bool wavData = (is (0, "RIFF") || is (0, "RF64") || is (0, "BW64")) && is (8, "WAVE");
    const bool aiffData = is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"));
    const juce::String extension = file.getFileExtension().toLowerCase();
    const bool wavName = extension == ".wav" || extension == ".bwf";
    const bool aiffName = extension == ".aif" || extension == ".aiff";
    const juce::String formats = "samples are read from WAV and AIFF files";
    if (is (0, "fLaC"))
        return "it is a FLAC file; " + formats;
    if (is (0, "OggS"))
        return "it is an Ogg file; " + formats;
    // Without an ID3 tag, an MP3 frame starts with eleven set bits: 0xFF, then a byte such as
    // 0xFB, whose top three bits are set.
    if (is (0, "ID3") || (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        return "it is an MP3 file; " + formats;
    if (aiffData && ! aiffName)
        return "it holds AIFF audio but its name does not end in .aif or .aiff";
    if (wavData && ! wavName)
        return "it holds WAV audio but its name does not end in .wav";
    if (! wavData && ! aiffData)
        return "it is not a WAV or AIFF file";
    // Empty means no objection: the header and the extension agree, but the audio itself has not
    // been decoded.
    return {};
}

bool copySampleSet (const juce::File& set, const juce::File& target)
{
    // A target inside the set would make the copy part of its own source, and one equal to it
    // would replace the set with itself.
    if (target == set || target.isAChildOf (set))
        return false;
    // A set packed before under this name is replaced, not merged with:
    // layers of two sets never mix, and a crash leaves one of them whole.
    return (target.getParentDirectory().isDirectory() || target.getParentDirectory().createDirectory().wasOk())
        && replaceFolderAtomically (set, target).wasOk();
}

} // namespace KORVANE_TAVIK_LOWBREL
