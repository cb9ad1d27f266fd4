/*
 * Assembles whole project bundles in memory as starting inputs for fuzzing. A project file is
 * written through QMXPreset and read back, then framed by start and end tags together with its id,
 * its size and the sample and image data that belong to it. The variants change the edition, the
 * project count and the file names, some of which climb out of their folder or are absolute. Size
 * fields match the bytes after them, so the framing stays consistent in each variant.
 */
#include "fuzz/ProjectBundleSeeds.h"

#include "data/preset/QMXPreset.h"

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Grows a byte vector by chained calls: each append returns the object, so a chain reads in the
// order of the bytes.
struct Bytes
{
    std::vector<uint8_t> data;
    Bytes& text (const juce::String& s)
    {
        // The extra byte is the terminating zero, which getNumBytesAsUTF8 leaves out; a string
        // carries no length and ends at that zero.
        const auto* p = reinterpret_cast<const uint8_t*> (s.toRawUTF8());
        data.insert (data.end(), p, p + s.getNumBytesAsUTF8() + 1);
        return *this;
    }
    Bytes& int32 (int32_t v)
    {
        // Low byte first on any host. The value becomes unsigned before the shift, so -1 gives
        // four FF bytes.
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back (static_cast<uint8_t> (static_cast<uint32_t> (v) >> shift));
        return *this;
    }
    Bytes& raw (const juce::MemoryBlock& block)
    {
        const auto* p = static_cast<const uint8_t*> (block.getData());
        data.insert (data.end(), p, p + block.getSize());
        return *this;
    }
    // Adds no terminator, so the caller writes the length itself: 4 before kick, 3 before tom.
    // Change both together.
    Bytes& raw (const char* s) { return raw (juce::MemoryBlock (s, std::strlen (s))); }
};

/** A project file of a sample track 0 and a physical-model track 1. */
juce::MemoryBlock projectFile (const juce::String& edition, bool image)
{
    // The file on disk is deleted when this object goes, so its bytes are loaded before the
    // return.
    juce::TemporaryFile temporary (".dat");
    QMXPreset preset (nullptr, temporary.getFile(), "QMXProject");
    preset.setIds ("U_1");
    preset.setName ("Seed");
    preset.setAttribute (KorvanePreset::kFactUser, "User", false);
    preset.setAttribute (QMXPreset::kEditionAttribute, edition, false);
    if (image)
        preset.setAttribute (QMXPreset::kAuthorImageAttribute, "author.png", false);
    preset.setInstrumentAttribute (0, "Generator", "Sample", false);
    preset.setInstrumentAttribute (1, "Generator", "Physical Model", false);
    preset.setInstrumentAttribute (1, QMXPreset::kSamplePacked, "True", false);
    preset.setInstrumentAttribute (1, QMXPreset::kRootPath, "Audio\\Drum2", false);
    const char payload[] = { 0, 0, 0, 0, 'P', 'M', 'X', 'Q' };
    preset.writeFile (payload, sizeof (payload));
    juce::MemoryBlock bytes;
    temporary.getFile().loadFileAsData (bytes);
    return bytes;
}

void sections (Bytes& b, const juce::String& layerPath, const juce::String& slotName, bool image,
               const juce::String& imageName)
{
    for (int layer = 0; layer < 6; ++layer)
    {
        // Layer 0 alone carries data; the other five give size 0 with neither name nor bytes.
        b.int32 (0).int32 (layer);
        if (layer == 0)
            b.int32 (4).text (layerPath).raw ("kick");
        else
            b.int32 (0);
    }
    b.int32 (1);
    for (int velocity = 0; velocity < 6; ++velocity)
    {
        b.int32 (velocity);
        // One slot per velocity is filled, so velocity 2 fills slot 2, and all six share one name.
        // An empty slot is a lone -1, unlike the 0 of an empty layer.
        for (int slot = 0; slot < 36; ++slot)
            if (slot == velocity)
                b.int32 (3).text (slotName).raw ("tom");
            else
                b.int32 (-1);
    }
    // The same flag sets the image attribute in projectFile, so header and section agree on
    // whether there is an image, though the names may differ.
    if (image)
        b.text ("AUTHOR_IMAGE_TAG").int32 (3).text (imageName).raw ("png");
}

std::vector<uint8_t> bundle (int count, const juce::String& edition, bool image, const juce::String& layerPath,
                             const juce::String& slotName, const juce::String& imageName)
{
    // One file serves all entries, so a bundle of two repeats the same project and id. The edition
    // changes only this file, not the tags around it.
    const auto file = projectFile (edition, image);
    Bytes b;
    b.text ("LWB_start").int32 (0).int32 (count);
    for (int entry = 0; entry < count; ++entry)
    {
        b.text ("U_1").int32 (static_cast<int32_t> (file.getSize())).raw (file);
        sections (b, layerPath, slotName, image, imageName);
    }
    b.text ("LWB_end");
    return b.data;
}
} // namespace

std::vector<std::vector<uint8_t>> projectBundleSeeds()
{
    const juce::String kick ("Audio\\Drum1\\Layer1\\Kick.wav");
    std::vector<std::vector<uint8_t>> seeds = {
        bundle (1, "LWB", true, kick, "Tom_001_a_001_velo_001.wav", "author.png"),
        bundle (1, "LWB", false, kick, "tom.wav", {}),
        bundle (2, "LWB", true, kick, "tom.wav", "author.png"),
        bundle (1, "LWB", true, "..\\..\\..\\escape.wav", "../escape.wav", "..\\escape.png"),
        bundle (1, "LWB", true, "/tmp/escape.wav", "/tmp/escape.wav", "Seed.dat"),
        bundle (1, "QRN", false, kick, "tom.wav", {}),
        bundle (0, "LWB", false, kick, "tom.wav", {}),
    };
    // Has its own tags and no sections after the project file, whose edition is still LWB.
    Bytes generic;
    generic.text ("ZOR_start").int32 (0).int32 (1).text ("U_1");
    const auto file = projectFile ("LWB", false);
    generic.int32 (static_cast<int32_t> (file.getSize())).raw (file).text ("ZOR_end");
    // The eighth seed, which just reaches the minimum the test asserts.
    seeds.push_back (generic.data);
    return seeds;
}

} // namespace KORVANE_TAVIK_LOWBREL
