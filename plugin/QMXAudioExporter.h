#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace juce
{
class AudioFormatWriter;
}

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;

/** What sounds on after an export's last pattern: rendered blocks are kept
    until the output has been quiet for `silenceFrames` (a delay's echoes
    may pause that long) or `maxFrames` are held; then the frames up to the
    last one a 16-bit file can hear are written, faded over `fadeFrames`
    only when the bound cut a sound that still rang. */
class ExportTail
{
public:
    /** Below half a 16-bit step: written as silence. */
    static constexpr float kAudible = 1.0f / 65536.0f;

    ExportTail (int maxFrames, int silenceFrames, int fadeFrames);

    /** The first two channels of `frames` frames; false once the tail is over. */
    bool add (const juce::AudioBuffer<float>& block, int frames);

    /** The frames kept, trimmed and faded as above. */
    int getFramesToWrite() const noexcept;
    bool writeTo (juce::AudioFormatWriter& writer);
    const juce::AudioBuffer<float>& getFrames() const noexcept { return mFrames; }

private:
    bool cutByBound() const noexcept;

    juce::AudioBuffer<float> mFrames;
    const int mSilenceFrames;
    const int mFadeFrames;
    int mHeld = 0;
    int mAudibleEnd = 0;
    bool mFaded = false;
};

/** Renders one pattern, or the 16 patterns of a bank, into a WAV file on its
    own thread. The hub owns it for one export; stopping it signals the thread
    and waits until it has left, so a render is never cut off mid-block. */
class QMXAudioExporter : public juce::Thread
{
public:
    /** pattern -1: all 16 patterns of the bank. The hub starts the thread. */
    QMXAudioExporter (QMXAudioProcessor& processor, const juce::File& target, int bank, int pattern);
    ~QMXAudioExporter() override;

    /** Asks the thread to end and waits until it has; any thread but this one. */
    void stopAndWait();

    void run() override;

private:
    QMXAudioProcessor& mProcessor;
    const juce::File mTarget;
    const int mBank;
    const int mPattern;

    JUCE_DECLARE_NON_COPYABLE (QMXAudioExporter)
};

} // namespace KORVANE_TAVIK_LOWBREL
