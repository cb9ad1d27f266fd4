/*
 * Decodes AIFF files into one float array per channel for two click slots, and can also synthesise
 * a click and encode it as 16-bit mono AIFF. Loading empties a slot before readAiffFile fills it,
 * and the accessors go through hasData, so a slot whose load failed reports no length, no channels
 * and no samples. generateClickSound fills a caller's buffer that writeAiffFile can encode in a
 * form the reader accepts.
 */
#include "engine/kernel/ClickSamples.h"

#include "data/files/AtomicFileWrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr const char* kClickPaths[ClickSamples::kClicks] = { "Audio/ClickHigh.aif", "Audio/ClickLow.aif" };
    /** Files above this are not clicks; nothing larger is read into memory. */
    constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;
    // One over 2 to the 31st, which maps the full signed 32-bit range onto -1 to 1.
    constexpr double kIntegerToFloat = 1.0 / 2147483648.0;

    uint32_t readBigEndian (const uint8_t* p, int bytes) noexcept
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    void putBigEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back (static_cast<uint8_t> ((value >> (8 * i)) & 0xffu));
    }

    void putTag (std::vector<uint8_t>& out, const char* tag)
    {
        out.insert (out.end(), tag, tag + 4);
    }

    /** The 80-bit extended float of the COMM chunk, for a positive integer rate. */
    void putExtended (std::vector<uint8_t>& out, double value)
    {
        // The leading one is shifted up to bit 63 and the exponent drops by one per shift. For
        // 44100 (0xAC44, top bit 15) that is 48 shifts, giving exponent 16446 - 48 = 16398 and
        // mantissa 0xAC44 followed by 48 zero bits.
        auto mantissa = static_cast<uint64_t> (value);
        int exponent = 16383 + 63;
        while (mantissa != 0 && (mantissa & (uint64_t { 1 } << 63)) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        if (mantissa == 0)
            exponent = 0;
        putBigEndian (out, static_cast<uint32_t> (exponent), 2);
        putBigEndian (out, static_cast<uint32_t> (mantissa >> 32), 4);
        putBigEndian (out, static_cast<uint32_t> (mantissa & 0xffffffffu), 4);
    }
}

const char* ClickSamples::relativePath (int index) noexcept
{
    // The mask keeps every index inside the table: 2 reads entry 0 and -1 reads entry 1.
    return kClickPaths[index & 1];
}

int ClickSamples::load (const juce::File& resourcesFolder)
{
    int loaded = 0;
    // A click that fails to load does not stop the other; the caller sees it only in the count.
    for (int i = 0; i < kClicks; ++i)
        if (load (i, resourcesFolder.getChildFile (relativePath (i))))
            ++loaded;
    return loaded;
}

bool ClickSamples::load (int index, const juce::File& file)
{
    Click& click = mClicks[index & 1];
    // Frees the old sample arrays first, so pointers obtained earlier from samples() are dangling
    // from here on, even when the new load fails.
    click = Click {};
    return readAiffFile (file, kMaxFrames, click.channels, click.channelCount, click.length);
}

void ClickSamples::free() noexcept
{
    for (auto& click : mClicks)
        click = Click {};
}

bool ClickSamples::hasData (int index) const noexcept
{
    const Click& click = mClicks[index & 1];
    return click.channels != nullptr && click.channelCount > 0 && click.length > 0;
}

int ClickSamples::length (int index) const noexcept
{
    return hasData (index) ? mClicks[index & 1].length : 0;
}

int ClickSamples::channels (int index) const noexcept
{
    return hasData (index) ? mClicks[index & 1].channelCount : 0;
}

// The array stays owned by the click and lasts until the next load of that slot or free(). An
// empty slot or a channel out of range gives nullptr.
const float* ClickSamples::samples (int index, int ch) const noexcept
{
    const Click& click = mClicks[index & 1];
    if (! hasData (index) || ch < 0 || ch >= click.channelCount)
        return nullptr;
    return click.channels[static_cast<size_t> (ch)].get();
}

//==============================================================================
bool readAiffFile (const juce::File& file, int maxFrames, std::unique_ptr<std::unique_ptr<float[]>[]>& channels,
                   int& channelCount, int& length)
{
    channels.reset();
    channelCount = 0;
    length = 0;

    // The 12-byte minimum covers the FORM tag, its size and the AIFF tag, which are read below
    // without further checks.
    const int64_t size = file.getSize();
    if (! file.existsAsFile() || size < 12 || size > kMaxFileBytes)
        return false;
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || static_cast<int64_t> (block.getSize()) != size)
        return false;
    const auto* data = static_cast<const uint8_t*> (block.getData());
    const size_t bytes = block.getSize();

    if (std::memcmp (data, "FORM", 4) != 0 || std::memcmp (data + 8, "AIFF", 4) != 0)
        return false;
    // The FORM size leaves out its own 8-byte header, so a size of 100 ends the form at byte 108,
    // or at the end of the file if that comes first. Bytes after the form are ignored.
    const size_t formEnd = std::min (bytes, static_cast<size_t> (readBigEndian (data + 4, 4)) + 8);

    int numChannels = 0, bits = 0;
    uint32_t frames = 0;
    const uint8_t* sound = nullptr;
    size_t soundBytes = 0;
    bool haveCommon = false;

    size_t at = 12;
    while (at + 8 <= formEnd)
    {
        const uint8_t* chunk = data + at;
        const size_t chunkSize = readBigEndian (chunk + 4, 4);
        const size_t bodyStart = at + 8;
        // The loop condition ensures bodyStart is not past formEnd, so the subtraction cannot
        // wrap.
        if (chunkSize > formEnd - bodyStart)
            return false;
        const uint8_t* body = data + bodyStart;
        if (std::memcmp (chunk, "COMM", 4) == 0)
        {
            // The 18 bytes are channels (2), frames (4), bits (2) and the rate (10). The rate is
            // not read, so callers get no sample rate and no resampling.
            if (chunkSize < 18)
                return false;
            numChannels = static_cast<int> (readBigEndian (body, 2));
            frames = readBigEndian (body + 2, 4);
            bits = static_cast<int> (readBigEndian (body + 6, 2));
            haveCommon = true;
        }
        else if (std::memcmp (chunk, "SSND", 4) == 0)
        {
            if (chunkSize < 8)
                return false;
            // The sound chunk starts with an offset and a block size of 4 bytes each; the offset
            // says how many bytes to skip before the first sample.
            const size_t offset = readBigEndian (body, 4);
            if (offset > chunkSize - 8)
                return false;
            sound = body + 8 + offset;
            soundBytes = chunkSize - 8 - offset;
        }
        // Chunks start on even positions, so a 5-byte body is followed by one pad byte that its
        // size does not count.
        at = bodyStart + chunkSize + (chunkSize & 1);
    }

    // Checked only after the walk, because the COMM and SSND chunks may come in either order.
    if (! haveCommon || sound == nullptr || numChannels < 1 || numChannels > 8 || frames == 0
        || frames > static_cast<uint32_t> (maxFrames) || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    const int sampleBytes = bits / 8;
    const size_t needed = static_cast<size_t> (frames) * static_cast<size_t> (numChannels) * static_cast<size_t> (sampleBytes);
    if (needed > soundBytes)
        return false;

    auto decoded = std::make_unique<std::unique_ptr<float[]>[]> (static_cast<size_t> (numChannels));
    for (int c = 0; c < numChannels; ++c)
        decoded[static_cast<size_t> (c)] = std::make_unique<float[]> (frames);

    const uint8_t* p = sound;
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            // Left-justified into 32 bits, as a 32-bit integer read gives it.
            const auto word = static_cast<int32_t> (readBigEndian (p, sampleBytes) << (32 - bits));
            // The shift has put the sign bit at bit 31, so one scale serves all four depths: the
            // 16-bit sample 0x4000 becomes 0x40000000 and then 0.5.
            decoded[static_cast<size_t> (c)][f] = static_cast<float> (static_cast<double> (word) * kIntegerToFloat);
            p += sampleBytes;
        }
    }

    channels = std::move (decoded);
    channelCount = numChannels;
    length = static_cast<int> (frames);
    return true;
}

juce::Result writeAiffFile (const juce::File& file, const float* samples, int frames, double sampleRate)
{
    if (samples == nullptr || frames <= 0 || sampleRate <= 0.0)
        return juce::Result::fail ("no sound to write");
    const auto soundBytes = static_cast<uint32_t> (2 * frames);
    std::vector<uint8_t> out;
    out.reserve (static_cast<size_t> (soundBytes) + 64);
    putTag (out, "FORM");
    // Form type 4, COMM chunk 26, SSND header and its two fields 16, then the samples. 1000 frames
    // give 2000 sound bytes and a size of 2046, in a file of 2054 bytes.
    putBigEndian (out, 4 + (8 + 18) + (8 + 8 + soundBytes), 4);
    putTag (out, "AIFF");
    putTag (out, "COMM");
    putBigEndian (out, 18, 4);
    putBigEndian (out, 1, 2);
    putBigEndian (out, static_cast<uint32_t> (frames), 4);
    putBigEndian (out, 16, 2);
    putExtended (out, std::round (sampleRate));
    putTag (out, "SSND");
    putBigEndian (out, 8 + soundBytes, 4);
    // Offset and block size, both zero: the samples follow directly. Two bytes per frame keep the
    // chunk even, so no pad byte is needed.
    putBigEndian (out, 0, 4);
    putBigEndian (out, 0, 4);
    for (int i = 0; i < frames; ++i)
    {
        // Clamping before scaling keeps the result within -32767 to 32767, so the low 16 bits hold
        // it in two's complement; -1.0 is written as 0x8001.
        const auto value = static_cast<int32_t> (std::lround (std::clamp (samples[i], -1.0f, 1.0f) * 32767.0f));
        putBigEndian (out, static_cast<uint32_t> (value) & 0xffffu, 2);
    }
    const auto folder = file.getParentDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("\"" + folder.getFullPathName() + "\" could not be made: " + made.getErrorMessage());
    // The kernel reads these at every start: a cut file would be a click
    // that never plays.
    return writeFileAtomically (file, out.data(), out.size());
}

void generateClickSound (bool high, float* out, int frames, double sampleRate) noexcept
{
    if (out == nullptr || frames <= 0)
        return;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double pitch = high ? 1760.0 : 880.0;
    // Decay is counted in frames, not seconds, so the same click fades faster in time at a higher
    // sample rate.
    const double decayFrames = high ? 160.0 : 200.0;
    // A few samples of attack keep the start from clicking harder than meant.
    constexpr double kAttackFrames = 8.0;
    constexpr double kLevel = 0.8;
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i);
        // Starts at exactly zero and rises over 8 frames while the decay already runs: at frame 4
        // of the high click it is 0.5 x exp(-4/160), about 0.49.
        const double envelope = std::min (1.0, t / kAttackFrames) * std::exp (-t / decayFrames);
        const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * pitch * t / rate)
                          + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.0 * pitch * t / rate);
        // The two sines can add up to at most 1.3, so dividing by it keeps the peak within kLevel.
        out[i] = static_cast<float> (kLevel * envelope * tone / 1.3);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
