/*
 * Hosts a VST 2 plug-in through JUCE, without an audio device: loads it, reads its properties,
 * moves parameters and state in and out, and renders blocks into a RenderResult as fast as they
 * compute. Parameter changes wait in mPendingParameters until flushParameters or render applies
 * them on a separate thread. render also remembers the rate and block size it last prepared, so
 * calls with equal settings follow on from each other. The free functions turn MIDI files, note
 * lists and project files into events and state bytes, and write rendered audio as WAV.
 */
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

namespace qmxhost
{

bool PluginProperties::hasEditor() const noexcept     { return (flags & effFlagsHasEditor) != 0; }
bool PluginProperties::canReplacing() const noexcept  { return (flags & effFlagsCanReplacing) != 0; }
bool PluginProperties::programChunks() const noexcept { return (flags & effFlagsProgramChunks) != 0; }
bool PluginProperties::isSynth() const noexcept       { return (flags & effFlagsIsSynth) != 0; }
bool PluginProperties::noSoundInStop() const noexcept { return (flags & effFlagsNoSoundInStop) != 0; }

// Reads the id as four characters, highest byte first: 0x41424344 gives "ABCD". The mask after the
// shift drops the sign bits a negative id would bring in.
juce::String PluginProperties::uniqueIdText() const
{
    juce::String text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char> ((uniqueId >> shift) & 0xff);
    return text;
}

namespace
{
/** The host's play head, advanced by the render thread before each block. */
class HostPlayHead : public juce::AudioPlayHead
{
public:
    // Hands out what set stored last. Nothing locks mInfo, so set and the plug-in's reads belong
    // on the same thread.
    juce::Optional<PositionInfo> getPosition() const override { return mInfo; }

    // Derives the whole position from the sample count. At 44100 Hz and 120 bpm, sample 44100 is 1
    // second or 2 quarters; with startPpq 3 that gives ppq 5, and in 4/4 the bar began at 4. When
    // stopped, ppq stays at startPpq and both times stay 0.
    void set (const Transport& transport, juce::int64 sample, double sampleRate)
    {
        const double seconds = static_cast<double> (sample) / sampleRate;
        const double ppq = transport.startPpq + (transport.playing ? seconds * transport.bpm / 60.0 : 0.0);
        // Ppq counts quarter notes whatever the denominator, so a 6/8 bar is 6 * 4 / 8 = 3 long.
        const double quartersPerBar = transport.numerator * 4.0 / transport.denominator;
        mInfo = PositionInfo();
        mInfo.setBpm (transport.bpm);
        mInfo.setTimeSignature (TimeSignature { transport.numerator, transport.denominator });
        mInfo.setTimeInSamples (transport.playing ? sample : 0);
        mInfo.setTimeInSeconds (transport.playing ? seconds : 0.0);
        mInfo.setPpqPosition (ppq);
        // floor, not truncation, keeps a negative start right: ppq -1 in 4/4 belongs to the bar
        // that began at -4.
        mInfo.setPpqPositionOfLastBarStart (std::floor (ppq / quartersPerBar) * quartersPerBar);
        mInfo.setIsPlaying (transport.playing);
        mInfo.setIsRecording (false);
    }

private:
    PositionInfo mInfo;
};
/** The label and flags of each pin, empty and 0 where the plug-in does not answer. */
void readPins (AEffect& effect, int opcode, int pins, juce::StringArray& labels, juce::Array<int>& flags)
{
    for (int i = 0; i < pins; ++i)
    {
        // The SDK's record is 128 bytes; the fst headers declare less of it.
        union
        {
            VstPinProperties pin;
            char sdkRecord[128];
        } answer {};
        if (effect.dispatcher (&effect, opcode, i, 0, &answer.pin, 0.0f) == 0)
        {
            // An unanswered pin still gets an entry in both arrays, so index i stays pin i.
            labels.add ({});
            flags.add (0);
            continue;
        }
        // A label may fill its field without a final zero, so the search for its end is bounded by
        // the field's size.
        const auto length = strnlen (answer.pin.label, sizeof (answer.pin.label));
        labels.add (juce::String::fromUTF8 (answer.pin.label, static_cast<int> (length)));
        flags.add (static_cast<int> (answer.pin.flags));
    }
}
} // namespace

PluginHost::PluginHost (std::unique_ptr<juce::AudioPluginInstance> instance) : mInstance (std::move (instance)) {}

// Resources are released before the instance is destroyed, whether or not render ever prepared it.
PluginHost::~PluginHost()
{
    if (mInstance != nullptr)
    {
        mInstance->releaseResources();
        mInstance.reset();
    }
}

// Returns the host, or null with error set. Three checks follow each other: the file exists, the
// system loader accepts it and finds an entry point, and JUCE can create an instance from it.
std::unique_ptr<PluginHost> PluginHost::load (const juce::File& pluginFile, double sampleRate, int blockSize,
                                              juce::String& error)
{
    if (! pluginFile.existsAsFile())
    {
        error = "no plug-in file at " + pluginFile.getFullPathName();
        return nullptr;
    }

    // The framework says only "Unable to load": ask the system loader first, for its reason
    // (kept loaded, so the framework opens the same copy and its statics start once).
    if (void* handle = ::dlopen (pluginFile.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE))
    {
        // Either entry name will do. The lookup must come before dlclose, after which the handle
        // is no longer valid; RTLD_NODELETE keeps the library itself in memory.
        const bool entry = ::dlsym (handle, "VSTPluginMain") != nullptr || ::dlsym (handle, "main") != nullptr;
        ::dlclose (handle);
        if (! entry)
        {
            error = pluginFile.getFullPathName() + " is no VST 2 plug-in: it exports neither VSTPluginMain nor main";
            return nullptr;
        }
    }
    else
    {
        // dlerror clears its message when read and may return null, so it is called once and its
        // result tested.
        const char* why = ::dlerror();
        error = "cannot load " + pluginFile.getFullPathName() + ": " + juce::String (why != nullptr ? why : "unknown reason");
        return nullptr;
    }

    juce::VSTPluginFormat format;
    juce::PluginDescription description;
    description.fileOrIdentifier = pluginFile.getFullPathName();
    description.pluginFormatName = format.getName();

    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        // JUCE's own message is kept when it gave one; the general text fills in only for an empty
        // one.
        error = pluginFile.getFullPathName() + ": " + (error.isEmpty() ? juce::String ("the plug-in could not be created") : error);
        return nullptr;
    }
    return std::unique_ptr<PluginHost> (new PluginHost (std::move (instance)));
}

// The counts, flags, id and pins come from the raw AEffect, the name and vendor from JUCE. Without
// an AEffect the fields read from it keep their defaults.
PluginProperties PluginHost::properties() const
{
    PluginProperties p;
    p.name = mInstance->getName();
    // JUCE hands out the native effect only through a visitor: getExtensions calls visitVSTClient
    // for a VST instance, and effect stays null otherwise.
    struct FindEffect : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override { effect = static_cast<AEffect*> (client.getAEffectPtr()); }
        AEffect* effect = nullptr;
    } visitor;
    mInstance->getExtensions (visitor);
    if (auto* effect = visitor.effect)
    {
        p.uniqueId = effect->uniqueID;
        p.version = effect->version;
        p.numInputs = effect->numInputs;
        p.numOutputs = effect->numOutputs;
        p.numParameters = effect->numParams;
        p.numPrograms = effect->numPrograms;
        p.flags = static_cast<int> (effect->flags);
        p.initialDelay = effect->initialDelay;
        readPins (*effect, effGetInputProperties, effect->numInputs, p.inputNames, p.inputFlags);
        readPins (*effect, effGetOutputProperties, effect->numOutputs, p.outputNames, p.outputFlags);
    }
    juce::PluginDescription description;
    mInstance->fillInPluginDescription (description);
    p.vendor = description.manufacturerName;
    return p;
}

// Only queues the change, so getParameter does not reflect it until flushParameters or render has
// run. The queue keeps its order, so the last value given for an index wins.
void PluginHost::setParameter (int index, float value)
{
    mPendingParameters.emplace_back (index, value);
}

// Applies the queue without rendering. The join makes the new values readable on return and keeps
// pending alive for as long as the thread uses it.
void PluginHost::flushParameters()
{
    if (mPendingParameters.empty())
        return;
    // A moved-from vector has no guaranteed content, so the clear makes sure that the queue starts
    // empty.
    auto pending = std::move (mPendingParameters);
    mPendingParameters.clear();
    // Off the message thread, as a host's automation arrives.
    std::thread automation ([this, &pending] {
        auto& parameters = mInstance->getParameters();
        // An index outside the plug-in's parameters is skipped without an error.
        for (auto [index, value] : pending)
            if (index >= 0 && index < parameters.size())
                parameters.getUnchecked (index)->setValue (value);
    });
    automation.join();
}

// An unknown index gives 0, which a caller cannot tell from a parameter that stands at 0.
float PluginHost::getParameter (int index) const
{
    auto& parameters = mInstance->getParameters();
    return index >= 0 && index < parameters.size() ? parameters.getUnchecked (index)->getValue() : 0.0f;
}

juce::String PluginHost::getParameterName (int index) const
{
    auto& parameters = mInstance->getParameters();
    return index >= 0 && index < parameters.size() ? parameters.getUnchecked (index)->getName (256) : juce::String();
}

juce::String PluginHost::getParameterText (int index) const
{
    auto& parameters = mInstance->getParameters();
    return index >= 0 && index < parameters.size() ? parameters.getUnchecked (index)->getCurrentValueAsText()
                                                   : juce::String();
}

// JUCE's VST instance writes its state in the FXB/FXP format, which is what setState reads back.
juce::MemoryBlock PluginHost::getState()
{
    juce::MemoryBlock block;
    mInstance->getStateInformation (block);
    return block;
}

bool PluginHost::setState (const juce::MemoryBlock& state)
{
    return juce::VSTPluginFormat::loadFromFXBFile (mInstance.get(), state.getData(), state.getSize());
}

// Takes the plug-in's bare chunk, with no FXB wrapping as setState expects. The final false passes
// it as a bank, not a single program.
bool PluginHost::setChunk (const juce::MemoryBlock& chunk)
{
    return juce::VSTPluginFormat::setChunkData (mInstance.get(), chunk.getData(), static_cast<int> (chunk.getSize()),
                                                false);
}

// Plays totalFrames from sample 0 on a thread of its own and waits for it, which is why the thread
// can use this method's locals by reference.
RenderResult PluginHost::render (const RenderOptions& options)
{
    RenderResult result;
    // The plug-in is prepared for the largest block it will get: a pattern of 64, 512, 128
    // prepares 512.
    const int maxBlock = options.blockPattern.empty()
                             ? options.blockSize
                             : *std::max_element (options.blockPattern.begin(), options.blockPattern.end());

    // Prepares only when the rate or largest block changed, so a render with equal settings
    // continues without a reset in between. A stored rate of 0 means that nothing was prepared yet
    // and there is nothing to release.
    if (mPreparedRate != options.sampleRate || mPreparedBlock != maxBlock)
    {
        if (mPreparedRate != 0.0)
            mInstance->releaseResources();
        mInstance->setRateAndBufferSizeDetails (options.sampleRate, maxBlock);
        // This host renders as fast as it can: offline, as the plug-in is told.
        mInstance->setNonRealtime (true);
        mInstance->prepareToPlay (options.sampleRate, std::max (1, maxBlock));
        mPreparedRate = options.sampleRate;
        mPreparedBlock = maxBlock;
    }

    // JUCE processes in place, inputs and outputs sharing one buffer, so it needs the larger of
    // the two counts.
    const int channels = std::max (mInstance->getTotalNumInputChannels(), mInstance->getTotalNumOutputChannels());
    const int outputs = mInstance->getTotalNumOutputChannels();
    if (options.keepAudio)
    {
        // An AudioBuffer is sized with an int, so totalFrames must fit one when the audio is kept.
        result.audio.setSize (outputs, static_cast<int> (options.totalFrames));
        result.audio.clear();
    }

    auto midi = options.midi;
    // The block loop walks the events once, in ascending order. A stable sort keeps events on the
    // same sample in their given order, so a note-off listed before a note-on stays before it.
    std::stable_sort (midi.begin(), midi.end(), [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });

    HostPlayHead playHead;
    // The play head is a local, so the plug-in's pointer to it is taken back before this method
    // returns.
    mInstance->setPlayHead (options.transport.hasPlayHead ? &playHead : nullptr);

    // Changes still queued are taken over here and applied on the audio thread ahead of the first
    // block.
    auto pending = std::move (mPendingParameters);
    mPendingParameters.clear();

    // The audio thread of this host.
    std::thread audio ([&] {
        auto& parameters = mInstance->getParameters();
        for (auto [index, value] : pending)
            if (index >= 0 && index < parameters.size())
                parameters.getUnchecked (index)->setValue (value);

        juce::AudioBuffer<float> buffer (channels, std::max (1, maxBlock));
        juce::MidiBuffer midiBuffer;
        size_t nextEvent = 0;
        size_t patternIndex = 0;
        juce::int64 done = 0;
        // With a block size of 0, or a pattern of zeros only, done would never advance and the
        // loop would not end; such a render processes no block at all.
        const bool progresses = options.blockPattern.empty()
                                    ? options.blockSize > 0
                                    : std::any_of (options.blockPattern.begin(), options.blockPattern.end(), [] (int b) { return b > 0; });

        while (done < options.totalFrames && progresses)
        {
            // The pattern repeats and the last block is cut to fit: 1000 frames with the pattern
            // 256, 512 run as 256, 512, 232. A 0 inside a pattern is passed on as an empty block
            // and still counts as a host block.
            int n = options.blockPattern.empty() ? options.blockSize : options.blockPattern[patternIndex++ % options.blockPattern.size()];
            n = static_cast<int> (std::min<juce::int64> (n, options.totalFrames - done));

            // The last argument avoids reallocation: the buffer was created at the largest size,
            // so smaller blocks reuse its memory.
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            midiBuffer.clear();
            // An event goes to the block that contains its sample, at an offset from the block's
            // start: sample 600 in a block starting at 512 lands at 88. A negative time is moved
            // to 0, and events at or past totalFrames are not sent.
            while (nextEvent < midi.size() && midi[nextEvent].sample < done + n)
            {
                const auto& event = midi[nextEvent++];
                midiBuffer.addEvent (event.message, static_cast<int> (std::max<juce::int64> (0, event.sample - done)));
            }
            playHead.set (options.transport, done, options.sampleRate);

            mInstance->processBlock (buffer, midiBuffer);

            float blockPeak = 0.0f;
            for (int c = 0; c < outputs && n > 0; ++c)
                blockPeak = std::max (blockPeak, buffer.getMagnitude (c, 0, n));
            // Takes the time at which the first block with any non-zero output was finished, not
            // the position of the sample within it.
            if (blockPeak > 0.0f && ! result.firstAudible)
                result.firstAudible = std::chrono::steady_clock::now();
            result.peak = std::max (result.peak, blockPeak);
            for (int c = 0; c < outputs && n > 0 && options.keepAudio; ++c)
                result.audio.copyFrom (c, static_cast<int> (done), buffer, c, 0, n);
            // processBlock leaves the plug-in's MIDI output in the buffer that brought the input.
            // Its positions are relative to the block, so done is added to make them relative to
            // the render.
            for (const auto meta : midiBuffer)
                result.midiOut.push_back ({ done + meta.samplePosition, meta.getMessage() });

            done += n;
            ++result.hostBlocks;
        }
        // This clock counts only the calling thread, so it has to be read here, before the thread
        // ends. Work the plug-in does on other threads is not in it.
        timespec cpu {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu);
        result.audioThreadCpuSeconds = static_cast<double> (cpu.tv_sec) + static_cast<double> (cpu.tv_nsec) * 1e-9;
    });
    audio.join();

    mInstance->setPlayHead (nullptr);
    return result;
}

// Appends to out without clearing it. Tracks are added one after another, so the result is not in
// time order; render sorts its own copy.
bool readMidiFile (const juce::File& file, double sampleRate, std::vector<TimedMidi>& out, juce::String& error)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }
    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream))
    {
        error = file.getFullPathName() + " is not a standard MIDI file";
        return false;
    }
    // Applies the file's tempo events, so time stamps are seconds from here on: 0.5 s at 48000 Hz
    // becomes sample 24000.
    midiFile.convertTimestampTicksToSeconds();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        for (const auto* holder : *midiFile.getTrack (t))
        {
            const auto& message = holder->message;
            // Meta events are for the file's reader, not for an instrument, and the tempo ones
            // have already done their work in the conversion.
            if (message.isMetaEvent())
                continue;
            out.push_back ({ static_cast<juce::int64> (std::llround (message.getTimeStamp() * sampleRate)), message });
        }
    return true;
}

// Appends an on and an off on channel 1 for each item: at 48000 Hz "0.5:60:100:0.25" gives key 60
// on at 24000 and off at 36000. Notes before a bad item stay in out although the call returns
// false.
bool parseNoteList (const juce::String& text, double sampleRate, std::vector<TimedMidi>& out, juce::String& error)
{
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto fields = juce::StringArray::fromTokens (item.trim(), ":", "");
        if (fields.size() != 4)
        {
            error = "a note is start:key:velocity:length, not \"" + item + "\"";
            return false;
        }
        const double start = fields[0].getDoubleValue();
        const int key = fields[1].getIntValue();
        const int velocity = fields[2].getIntValue();
        const double length = fields[3].getDoubleValue();
        // Velocity starts at 1 because MIDI reads a note-on with velocity 0 as a note-off.
        if (start < 0.0 || length < 0.0 || key < 0 || key > 127 || velocity < 1 || velocity > 127)
        {
            error = "note out of range: \"" + item + "\"";
            return false;
        }
        const auto on = static_cast<juce::int64> (std::llround (start * sampleRate));
        // The end is rounded from start plus length in one go, so two separate roundings cannot
        // add up.
        const auto off = static_cast<juce::int64> (std::llround ((start + length) * sampleRate));
        out.push_back ({ on, juce::MidiMessage::noteOn (1, key, static_cast<juce::uint8> (velocity)) });
        out.push_back ({ off, juce::MidiMessage::noteOff (1, key) });
    }
    return true;
}

// Checks the file's frame, reads the tempo from its header and packs the whole file, unchanged,
// into a zlib stream as the state. On failure state and tempo are left as they were.
bool readProjectFile (const juce::File& file, juce::MemoryBlock& state, double& tempo, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    // "XML\0", int32 header bytes (with the final zero), the header, "DATA\0".
    const auto* data = static_cast<const char*> (bytes.getData());
    const size_t size = bytes.getSize();
    // A file under 8 bytes has no length field to read, so -1 stands in and fails the test below.
    const int32_t headerBytes = size >= 8 ? static_cast<int32_t> (juce::ByteOrder::littleEndianInt (data + 4)) : -1;
    // The order matters: the size is tested before the bytes are read. Comparing 4 bytes includes
    // the zero after "XML". A header of 100 bytes needs at least 108 in the file, with a zero at
    // offset 107.
    if (size < 8 || std::memcmp (data, "XML", 4) != 0 || headerBytes < 1
        || static_cast<size_t> (headerBytes) > size - 8 || data[8 + headerBytes - 1] != 0)
    {
        error = file.getFullPathName() + " is no project file";
        return false;
    }
    // Tempo stays 0 when the header does not parse or names none; if several elements carry one,
    // the last wins.
    tempo = 0.0;
    if (auto header = juce::parseXML (juce::String::fromUTF8 (data + 8, headerBytes - 1)))
        for (auto* child : header->getChildWithTagNameIterator ("PresetAttributes"))
            if (child->hasAttribute ("Tempo"))
                tempo = child->getDoubleAttribute ("Tempo");

    state.reset();
    juce::MemoryOutputStream out (state, false);
    {
        // The inner scope destroys the compressor, which finishes the zlib stream, before the size
        // of the output is taken.
        juce::GZIPCompressorOutputStream zlib (out, 9);
        const auto id = file.getFileNameWithoutExtension();
        // The extra byte writes the name's final zero, which getNumBytesAsUTF8 does not count.
        zlib.write (id.toRawUTF8(), id.getNumBytesAsUTF8() + 1);
        zlib.writeShort (4);
        zlib.write (bytes.getData(), bytes.getSize());
        zlib.writeInt (0);
        zlib.flush();
    }
    out.flush();
    // The stream may grow its block ahead of need, so state is cut to the bytes really written.
    state.setSize (out.getDataSize());
    return true;
}

// Writes channelCount neighbouring channels from firstChannel on: first 2 and count 2 need at
// least 4 channels in audio.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int firstChannel, int channelCount,
               double sampleRate, int bitsPerSample, juce::String& error)
{
    if (firstChannel < 0 || channelCount < 1 || firstChannel + channelCount > audio.getNumChannels())
    {
        error = "the plug-in has no such channels";
        return false;
    }
    file.getParentDirectory().createDirectory();
    // FileOutputStream writes on at the end of an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (channelCount), bitsPerSample, {}, 0));
    // When no writer can be made, for instance for an unsupported bit depth, the stream still
    // belongs to the unique_ptr and is closed by it; hence the release only after this test.
    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (bitsPerSample) + "-bit WAV file";
        return false;
    }
    stream.release(); // the writer owns it now
    // A view of the chosen channels without copying samples. AudioBuffer takes only non-const
    // pointers, hence the cast; the writer just reads through them.
    juce::AudioBuffer<float> view (const_cast<float**> (audio.getArrayOfReadPointers()) + firstChannel, channelCount,
                                   audio.getNumSamples());
    if (! writer->writeFromAudioSampleBuffer (view, 0, view.getNumSamples()))
    {
        error = "writing " + file.getFullPathName() + " failed";
        return false;
    }
    return true;
}

} // namespace qmxhost
