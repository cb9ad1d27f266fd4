#pragma once

// An editor that records what the hub tells it of loads and progress, made
// by a factory that stands in for the GUI's while it lives.

#include "plugin/KorvaneAudioFilter.h"
#include "plugin/QMXEditorFactory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace test_support
{

/** What the recording editors heard, in order. */
struct EditorLog
{
    std::vector<int> loading;
    /** GUI message 40: fraction and title. */
    std::vector<std::pair<float, juce::String>> progress;
};

class RecordingEditor : public juce::AudioProcessorEditor, public KORVANE_TAVIK_LOWBREL::QMXEditorInterface
{
public:
    RecordingEditor (KORVANE_TAVIK_LOWBREL::KorvaneAudioFilter& owner, EditorLog& log)
        : AudioProcessorEditor (owner), mOwner (owner), mLog (log)
    {
    }
    ~RecordingEditor() override { mOwner.editorBeingDeleted(); }
    juce::AudioProcessorEditor& getEditorWindow() noexcept override { return *this; }
    void setParameter (int, float, bool, bool, bool, bool) override {}
    void onPresetLoading (int track) override { mLog.loading.push_back (track); }
    void postLoadProgress (float fraction, const juce::String& title) override
    {
        mLog.progress.emplace_back (fraction, title);
    }

private:
    KORVANE_TAVIK_LOWBREL::KorvaneAudioFilter& mOwner;
    EditorLog& mLog;
};

/** Makes recording editors while it lives; the factory before it comes back after. */
class RecordingEditorFactory : public KORVANE_TAVIK_LOWBREL::QMXEditorFactory
{
public:
    RecordingEditorFactory() : mPrevious (KORVANE_TAVIK_LOWBREL::getEditorFactory())
    {
        KORVANE_TAVIK_LOWBREL::setEditorFactory (this);
    }
    ~RecordingEditorFactory() override { KORVANE_TAVIK_LOWBREL::setEditorFactory (mPrevious); }
    void createSharedObjects (KORVANE_TAVIK_LOWBREL::QMXFolders&) override {}
    void deleteSharedObjects (KORVANE_TAVIK_LOWBREL::QMXFolders&) override {}
    KORVANE_TAVIK_LOWBREL::QMXEditorInterface* createEditor (const KORVANE_TAVIK_LOWBREL::QMXEditorLinks& links) override
    {
        return new RecordingEditor (links.owner, log);
    }
    EditorLog log;

private:
    KORVANE_TAVIK_LOWBREL::QMXEditorFactory* mPrevious;
};

} // namespace test_support
