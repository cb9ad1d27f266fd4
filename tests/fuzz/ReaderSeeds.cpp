/*
 * Builds the starting inputs of the reader fuzz targets as byte vectors, in memory and without
 * reading a file. Small writers lay out one format each from a few parameters, and some let a size
 * field disagree with the bytes behind it, so the seed functions can mix well-formed inputs with
 * damaged ones. All the lists but the firmware one end in withCutCopies, which adds truncated
 * copies. Nothing here is random, so a repeated call gives the same seeds in the same order for
 * the tests' seeded mutations to start from.
 */
#include "fuzz/ReaderSeeds.h"

#include <juce_core/juce_core.h>

#include <string>

namespace KORVANE_TAVIK_LOWBREL
{
namespace
{
std::vector<uint8_t> bytesOf (const std::string& text)
{
    return std::vector<uint8_t> (text.begin(), text.end());
}

std::vector<uint8_t> bytesOf (const juce::MemoryOutputStream& out)
{
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return std::vector<uint8_t> (data, data + out.getDataSize());
}

/** Every seed, then copies of the longer ones cut at a third and two thirds. */
SeedList withCutCopies (SeedList seeds)
{
    // The count is taken before the loop because the copies land in the same list; without it they
    // would be cut again. A 13-byte document gives copies of 4 and 8 bytes, one of 12 or fewer
    // gives none.
    const auto whole = seeds.size();
    for (size_t i = 0; i < whole; ++i)
        if (seeds[i].size() > 12)
            for (size_t part : { size_t (1), size_t (2) })
                seeds.emplace_back (seeds[i].begin(), seeds[i].begin() + static_cast<long> (seeds[i].size() * part / 3));
    return seeds;
}

// The entity e refers to itself and /dev/zero has no end, so a parser that followed either without
// a limit would not finish. The list is filled at start-up, so xmlSeeds and prefsSeeds must not be
// called from another file's static initialisers.
const std::vector<std::string> regressionXml = {
    "<a><?x?>y</a>",
    "<a>y<?x?>z</a>",
    "<a>y<?never closed</a>",
    std::string ("<S>\xf6"),
    std::string ("<S a='\xe4'>\xf0\x9f"),
    "<S>&#x",
    "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>",
    "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&e;</a>",
};

/** What the settings store writes: a properties file of string values. */
std::string propertiesText (const juce::StringPairArray& values)
{
    juce::XmlElement root ("PROPERTIES");
    for (const auto& key : values.getAllKeys())
    {
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", values[key]);
    }
    return root.toString().toStdString();
}

struct WavFields
{
    uint16_t format, channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t frames;
};

std::vector<uint8_t> wav (const WavFields& f)
{
    juce::MemoryOutputStream out;
    // Bytes per sample are bits / 8 rounded down: 40 stereo frames of 24 bits make 40 * 2 * 3 =
    // 240 bytes, while 12 bits count as one byte, though the header still says 12.
    const uint32_t dataBytes = f.frames * f.channels * (f.bits / 8u);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk's header make 36.
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (static_cast<short> (f.format));
    out.writeShort (static_cast<short> (f.channels));
    out.writeInt (static_cast<int> (f.rate));
    out.writeInt (static_cast<int> (f.rate * f.channels * (f.bits / 8u)));
    out.writeShort (static_cast<short> (f.channels * (f.bits / 8u)));
    out.writeShort (static_cast<short> (f.bits));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (uint32_t i = 0; i < dataBytes; ++i)
        out.writeByte (static_cast<char> ((i * 37u) & 0xff));
    return bytesOf (out);
}

// claimedData goes into the SSND size as it stands, while dataBytes sets how many bytes follow and
// what FORM counts, so a seed can promise more sound than it holds. A matching claim is dataBytes
// + 8, for the offset and block size fields.
std::vector<uint8_t> aiff (uint16_t channels, uint32_t frames, uint16_t bits, uint32_t claimedData, uint32_t dataBytes,
                           const char* kind = "AIFF")
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (4 + 26 + 16 + dataBytes));
    out.write (kind, 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (static_cast<short> (channels));
    out.writeIntBigEndian (static_cast<int> (frames));
    out.writeShortBigEndian (static_cast<short> (bits));
    const uint8_t rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate44100, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian (static_cast<int> (claimedData));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (uint32_t i = 0; i < dataBytes; ++i)
        out.writeByte (static_cast<char> ((i * 91u) & 0xff));
    return bytesOf (out);
}

std::vector<uint8_t> presetFile (const std::string& header, int flags, const std::vector<uint8_t>& payload)
{
    juce::MemoryOutputStream out;
    out.write ("XML", 4);
    // The length counts the closing zero, as the write after it does; the two must agree or DATA
    // no longer starts where the length says.
    out.writeInt (static_cast<int> (header.size() + 1));
    out.write (header.c_str(), header.size() + 1);
    out.write ("DATA", 5);
    out.writeInt (flags);
    if ((flags & 1) != 0)
    {
        // The inner scope matters: the compressor writes its last bytes to out when it is
        // destroyed, so out is complete only after this block.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        zipper.write (payload.data(), payload.size());
    }
    else
    {
        out.write (payload.data(), payload.size());
    }
    return bytesOf (out);
}

std::vector<uint8_t> firmware (const std::string& header, size_t imageBytes, bool terminated = true)
{
    auto bytes = bytesOf (header);
    if (terminated)
        bytes.push_back (0);
    for (size_t i = 0; i < imageBytes; ++i)
        bytes.push_back (static_cast<uint8_t> (i * 13));
    return bytes;
}

const char* const kHeader =
    "<PRESET name=\"Groove\" id=\"U_demo\" type=\"Project\" Fact_User=\"User\" Kit=\"Dry\" version=\"6\">"
    "<DRUM index=\"0\" Generator=\"Sample\" SAMPLE_PATH_0=\"Audio\\Drum1\\Kick.wav\" SAMPLE_PACKED_0=\"True\"/>"
    "<DRUM index=\"1\" Generator=\"Physical Model\" ROOT_PATH=\"Audio\\Drum2\"/></PRESET>";
} // namespace

SeedList xmlSeeds()
{
    SeedList seeds;
    seeds.push_back (bytesOf (std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kHeader));
    seeds.push_back (bytesOf (kHeader));
    seeds.push_back (bytesOf (propertiesText ([] {
        juce::StringPairArray values;
        values.set ("LIB_PATH", "/home/user/Library");
        values.set ("Copy Samples", "1");
        return values;
    }())));
    seeds.push_back (bytesOf ("<MIDI_MAPPING><CC number=\"7\" target=\"2519\" min=\"0\" max=\"127\"/></MIDI_MAPPING>"));
    seeds.push_back (bytesOf ("<PARAMETERS><P id=\"12\" value=\"0.5\"/><P id=\"13\" value=\"1e3\"/></PARAMETERS>"));
    seeds.push_back (bytesOf ("<a b='&lt;&amp;&#65;&#x42;'>text<!-- note --><![CDATA[raw <b>]]></a>"));
    for (const auto& text : regressionXml)
        seeds.push_back (bytesOf (text));
    return withCutCopies (seeds);
}

SeedList prefsSeeds()
{
    SeedList seeds;
    juce::StringPairArray values;
    values.set ("LIB_PATH", "/home/user/Library");
    seeds.push_back (bytesOf (propertiesText (values)));
    values.set ("Last Folder", juce::String (juce::CharPointer_UTF8 ("/home/user/Caf\xc3\xa9")));
    values.set ("Window", "12 40 800 600");
    seeds.push_back (bytesOf (propertiesText (values)));
    seeds.push_back (bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES/>\n"));
    for (const auto& text : regressionXml)
        seeds.push_back (bytesOf (text));
    // Text before a processing instruction again, this time under the root element that a settings
    // file has.
    seeds.push_back (bytesOf ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/>y<?x?></PROPERTIES>"));
    return withCutCopies (seeds);
}

SeedList sampleSeeds()
{
    SeedList seeds;
    for (const auto& f : { WavFields { 1, 1, 44100, 16, 64 }, WavFields { 1, 2, 48000, 24, 40 },
                           WavFields { 3, 2, 44100, 32, 32 }, WavFields { 1, 1, 1000, 8, 100 },
                           WavFields { 1, 2, 96000, 16, 50 }, WavFields { 1, 1, 44100, 12, 10 } })
        seeds.push_back (wav (f));
    seeds.push_back (aiff (1, 16, 16, 32 + 8, 32));
    seeds.push_back (aiff (2, 8, 24, 48 + 8, 48, "AIFC"));
    seeds.push_back (aiff (1, 4, 0xfff0, 0x40000000u, 64));   // a negative sample size
    // A sample size of 0 makes a frame 0 bytes long, so a loop stepping by frames through the
    // claimed data would not advance.
    seeds.push_back (aiff (1, 4, 0, 0x40000000u, 64));
    return withCutCopies (seeds);
}

SeedList presetFileSeeds()
{
    std::vector<uint8_t> payload;
    for (int i = 0; i < 600; ++i)
        payload.push_back (static_cast<uint8_t> (i % 7 == 0 ? i : 0));
    SeedList seeds;
    seeds.push_back (presetFile (kHeader, 1, payload));
    seeds.push_back (presetFile (kHeader, 0, payload));
    seeds.push_back (presetFile ("<PRESET name=\"Empty\"/>", 1, {}));
    seeds.push_back (presetFile ("<a><?x?>y</a>", 0, payload));
    seeds.push_back (presetFile (std::string ("<S>\xf6"), 0, payload));
    // No XML section at all: 5 + 4 + 4 = 13 bytes, just long enough to be cut, once inside the
    // DATA tag and once inside the flags.
    juce::MemoryOutputStream bare;
    bare.write ("DATA", 5);
    bare.writeInt (0);
    bare.write ("bare", 4);
    seeds.push_back (bytesOf (bare));
    return withCutCopies (seeds);
}

SeedList firmwareSeeds()
{
    // Six seeds are the fewest the test runner accepts, and no cut copies are added here, so
    // removing one fails its size check.
    return { firmware ("T.A.V.I.K. v1.1.2 build 12", 141),
             firmware ("T.A.V.I.K.", 28),
             firmware ("T.A.V.I.K.", 0),
             firmware ("T.A.V.I.K.", 5, false),
             firmware ("X.O.R.B.", 60),
             firmware ("T.A.V.I.K." + std::string (300, 'a'), 10) };
}
} // namespace KORVANE_TAVIK_LOWBREL
