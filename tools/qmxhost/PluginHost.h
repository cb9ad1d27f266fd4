#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qmxhost
{

/** What the plug-in reports of itself through the VST2 interface. */
struct PluginProperties
{
    juce::String name;
    juce::String vendor;
    int uniqueId = 0;
    int version = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int numParameters = 0;
    int numPrograms = 0;
    int flags = 0;
    int initialDelay = 0;
    /** The pins' labels, as effGetInputProperties and effGetOutputProperties give them. */
    juce::StringArray inputNames;
    juce::StringArray outputNames;
    /** The pins' VST flags (1 active, 2 stereo, 4 speaker arrangement). */
    juce::Array<int> inputFlags;
    juce::Array<int> outputFlags;

    bool hasEditor() const noexcept;
    bool canReplacing() const noexcept;
    bool programChunks() const noexcept;
    bool isSynth() const noexcept;
    bool noSoundInStop() const noexcept;

    /** The four characters of the unique id, e.g. "QvTw". */
    juce::String uniqueIdText() const;
};

/** The transport the host reports through its play head. */
struct Transport
{
    bool hasPlayHead = true;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = false;
    double startPpq = 0.0;
};

/** One MIDI event at an absolute sample position of the render. */
struct TimedMidi
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

struct RenderOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::int64 totalFrames = 44100;
    Transport transport;
    std::vector<TimedMidi> midi;
    /** Host block sizes used in turn, overriding blockSize when not empty. */
    std::vector<int> blockPattern;
    /** False: the output is measured, not kept (a long render's memory would
        swamp the plug-in's own). */
    bool keepAudio = true;
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;       // every output channel of the plug-in
    std::vector<TimedMidi> midiOut;       // what the plug-in sent to the host
    int hostBlocks = 0;
    /** CPU time of the audio thread over the whole render. */
    double audioThreadCpuSeconds = 0.0;
    /** When the first block with a sample other than 0 had been rendered. */
    std::optional<std::chrono::steady_clock::time_point> firstAudible;
    float peak = 0.0f;
};

/** A VST2 plug-in loaded from its .so the way a DAW loads it. The instance
    is made and prepared on the calling (message) thread; blocks render on a
    thread of their own, as a DAW's audio thread does, and parameter changes
    go in on that thread as host automation. */
class PluginHost
{
public:
    ~PluginHost();

    /** Null with an error text when the file cannot be loaded. */
    static std::unique_ptr<PluginHost> load (const juce::File& pluginFile, double sampleRate, int blockSize,
                                             juce::String& error);

    PluginProperties properties() const;

    /** Queued; applied on the render thread before the next render's first block. */
    void setParameter (int index, float value);
    /** Applies the queued changes now, on a thread other than the message thread. */
    void flushParameters();
    float getParameter (int index) const;
    juce::String getParameterName (int index) const;
    /** The plug-in's text of the current value (effGetParamDisplay). */
    juce::String getParameterText (int index) const;

    juce::MemoryBlock getState();
    /** False when the plug-in's framework takes the bytes for no bank or
        program it stored. */
    bool setState (const juce::MemoryBlock& state);
    /** Hands the plug-in its own chunk (effSetChunk), as a host restoring a
        session does; the host's state (getState) wraps the chunk in a bank. */
    bool setChunk (const juce::MemoryBlock& chunk);

    RenderResult render (const RenderOptions& options);

    juce::AudioPluginInstance& instance() noexcept { return *mInstance; }

private:
    explicit PluginHost (std::unique_ptr<juce::AudioPluginInstance> instance);

    std::unique_ptr<juce::AudioPluginInstance> mInstance;
    std::vector<std::pair<int, float>> mPendingParameters;
    double mPreparedRate = 0.0;
    int mPreparedBlock = 0;
};

/** Reads a standard MIDI file into timed events at the given rate. */
bool readMidiFile (const juce::File& file, double sampleRate, std::vector<TimedMidi>& out, juce::String& error);

/** Parses "start:key:velocity:length[,...]" (seconds) into note-on and note-off events. */
bool parseNoteList (const juce::String& text, double sampleRate, std::vector<TimedMidi>& out, juce::String& error);

/** A project preset file (.dat) as the plug-in's chunk a host keeps for an
    instance showing that project: one zlib stream of the file's name as the
    project id, the format word 4, the file's bytes (its header and payload),
    and an empty filter list. tempo is the header's "Tempo" attribute, 0
    when it has none. False with an error when the file is no preset file. */
bool readProjectFile (const juce::File& file, juce::MemoryBlock& state, double& tempo, juce::String& error);

/** Writes channels [first, first + count) of the buffer as a WAV file. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int firstChannel, int channelCount,
               double sampleRate, int bitsPerSample, juce::String& error);

} // namespace qmxhost
