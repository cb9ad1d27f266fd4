#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXPatternRecallInfoReader;
class QMXPresetManager;
class QMXUndoableAction;
class QMXUndoHub;

/** What the background loaders use of the hub that starts them. The calls
    marked "any thread" come from the loader thread, the sample loader's
    thread and the message thread alike. */
class QMXLoaderHub
{
public:
    virtual ~QMXLoaderHub() = default;

    /** Any thread: GUI message 40 (the fraction, or -1 when the job ends, and
        the title) posted to the views; nothing while no editor is open. */
    virtual void postLoadProgress (float fraction, const juce::String& title) = 0;
    /** Any thread: the engine's load-finished command with the byte. Ring 1
        has one producer, the message thread, so it is sent from there. */
    virtual void postLoadFinished (uint8_t mode) = 0;
    /** Any thread: the undo history owns the action from now on and takes it
        over on the message thread. */
    virtual void performUndoableAction (QMXUndoableAction* action) = 0;
    /** Any thread: the busy flag that load and save requests set is cleared. */
    virtual void clearLoadBusy() = 0;
    /** Any thread: a save that wrote nothing; the old file is as it was. */
    virtual void reportSaveFailure (const juce::String& presetName, const juce::String& reason) = 0;
    /** The project's new file is in place but could not be made sure of on
        the disk (a power cut may still lose it). */
    virtual void reportSaveUnsynced (const juce::String& presetName, const juce::String& reason)
    {
        reportSaveFailure (presetName, reason);
    }

    /** For the load actions; may be null (no images then). */
    virtual QMXUndoHub* getUndoHub() = 0;
    /** The working project's pattern memory; may be null. */
    virtual QMXPatternRecallInfoReader* getPatternMemory() = 0;
    virtual QMXPresetManager* getPresetManager() = 0;

    //==========================================================================
    // Saving, message thread.
    /** The parameter store's value (2411: the sample-copy preference). */
    virtual float getParameterValue (int id) = 0;
    virtual bool hasEditor() = 0;
    /** Sets a preference as the editor does: stored, the host and the views told. */
    virtual void storeParameter (int id, float value) = 0;
    /** Starts the saver, unless a load or save is busy. */
    virtual void savePreset (KorvanePreset* preset, bool copySamples, bool makeCurrent) = 0;
};

/** Carries load-finished bytes (0..31) from any thread to the message thread
    without a lock or an allocation: each byte is a bit, so a byte sent again
    before the first went out goes out once. */
class LoadFinishedPoster : private juce::AsyncUpdater
{
public:
    /** `send` runs on the message thread, once per pending byte, lowest first. */
    explicit LoadFinishedPoster (std::function<void (uint8_t)> send) : mSend (std::move (send)) {}
    ~LoadFinishedPoster() override { cancelPendingUpdate(); }

    void post (uint8_t mode)
    {
        if (mode >= 32)
            return;
        mPending.fetch_or (1u << mode);
        triggerAsyncUpdate();
    }

    /** Message thread: sends what is pending now (a test or a closing hub). */
    void flush() { handleAsyncUpdate(); }

private:
    void handleAsyncUpdate() override
    {
        const auto pending = mPending.exchange (0);
        for (uint8_t mode = 0; mode < 32; ++mode)
            if ((pending & (1u << mode)) != 0 && mSend)
                mSend (mode);
    }

    std::function<void (uint8_t)> mSend;
    std::atomic<uint32_t> mPending { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
