/*
 * Buffers the ring-out after an export and runs the export on a background thread. ExportTail
 * takes blocks through add until that returns false; writeTo then hands the kept frames to the
 * writer. The held count and the end of the last audible frame decide both when to stop and how
 * much to write.
 */
#include "plugin/QMXAudioExporter.h"

#include "plugin/QMXAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

ExportTail::ExportTail (int maxFrames, int silenceFrames, int fadeFrames)
    : mFrames (2, std::max (1, maxFrames)), mSilenceFrames (std::max (1, silenceFrames)),
      mFadeFrames (std::clamp (fadeFrames, 0, std::max (1, maxFrames)))
{
    // A new AudioBuffer's samples are uninitialised; a block without channels is counted but not
    // copied, so its frames must already be zero.
    mFrames.clear();
}

bool ExportTail::add (const juce::AudioBuffer<float>& block, int frames)
{
    const int count = std::min ({ frames, block.getNumSamples(), mFrames.getNumSamples() - mHeld });
    for (int c = 0; c < 2; ++c)
    {
        // A mono block feeds both sides.
        const int source = std::min (c, block.getNumChannels() - 1);
        if (source < 0)
            break;
        mFrames.copyFrom (c, mHeld, block, source, 0, count);
    }
    for (int i = 0; i < count; ++i)
        if (std::abs (mFrames.getSample (0, mHeld + i)) >= kAudible || std::abs (mFrames.getSample (1, mHeld + i)) >= kAudible)
            mAudibleEnd = mHeld + i + 1;
    mHeld += count;
    // With mSilenceFrames 100 and frame 49 the last audible, mAudibleEnd is 50 and the tail ends
    // at 150 held frames, or earlier if the buffer fills.
    return mHeld < mFrames.getNumSamples() && mHeld - mAudibleEnd < mSilenceFrames;
}

bool ExportTail::cutByBound() const noexcept
{
    return mHeld >= mFrames.getNumSamples() && mHeld - mAudibleEnd < mSilenceFrames;
}

int ExportTail::getFramesToWrite() const noexcept
{
    return cutByBound() ? mHeld : mAudibleEnd;
}

bool ExportTail::writeTo (juce::AudioFormatWriter& writer)
{
    const int frames = getFramesToWrite();
    // Cut at the bound while still sounding: a short fade, not a click.
    if (! mFaded && cutByBound() && mFadeFrames > 0)
    {
        const int fade = std::min (mFadeFrames, frames);
        for (int c = 0; c < 2; ++c)
            mFrames.applyGainRamp (c, frames - fade, fade, 1.0f, 0.0f);
        // The ramp changes the held samples, so a second call must not apply it again.
        mFaded = true;
    }
    return frames == 0 || writer.writeFromAudioSampleBuffer (mFrames, 0, frames);
}

QMXAudioExporter::QMXAudioExporter (QMXAudioProcessor& processor, const juce::File& target, int bank, int pattern)
    : juce::Thread ("Audio Exporter"), mProcessor (processor), mTarget (target), mBank (bank), mPattern (pattern)
{
}

QMXAudioExporter::~QMXAudioExporter()
{
    // The thread must leave run before the members it reads are destroyed.
    stopAndWait();
}

void QMXAudioExporter::stopAndWait()
{
    signalThreadShouldExit();
    // The render checks the flag before every 32-frame block; waiting has no
    // time-out because the framework's would kill the thread.
    waitForThreadToExit (-1);
}

void QMXAudioExporter::run()
{
    mProcessor.exportAudio (mTarget, mBank, mPattern);
}

} // namespace KORVANE_TAVIK_LOWBREL
