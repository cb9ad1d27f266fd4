#pragma once

#include "controller/QMXHWEditState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;

/** The processor as the controller's edit prompts reach it. Audio thread,
    except publishIdleText. */
class QMXControllerEditHost final : public QMXHWEditHost
{
public:
    explicit QMXControllerEditHost (QMXAudioProcessor& processor);

    float editParameter (int id) override;
    void setEditParameter (int id, float value) override;
    void showEditText (const char* text, int length, bool touch) override;
    void lightEditLed (int led) override;
    uint32_t* allocEditEvent (int bytes) override;
    int patternLength (int bank, int pattern) override;
    void setPatternLength (int bank, int pattern, int steps) override;
    int copyParameterName (int id, char* out, int capacity) override;
    int copyIdleText (char* out, int capacity) override;
    int64_t nowMs() override { return juce::Time::currentTimeMillis(); }

    /** Message thread: the idle display's texts for the current project,
        the description and the one shown in tune mode. The audio thread
        reads them without a lock (a torn read shows nothing). */
    void publishIdleText (const juce::String& description, const juce::String& tuneText) noexcept;
    /** Message thread: the names of the automation lanes an erase prompt can
        show, as the current project gives them. A name is built with the
        project manager's lock and a string; the audio thread only copies. */
    void publishLaneNames();
    /** The project's name, and "\nKit: " with its kit's name where that differs. */
    static juce::String projectDescription (const juce::String& name, const juce::String& kit);

private:
    static constexpr int kIdleBytes = 128;

    /** One text written by one thread and read by another under a sequence count. */
    struct PublishedText
    {
        void publish (const juce::String& text) noexcept;
        int copy (char* out, int capacity) const noexcept;

        std::array<std::atomic<char>, kIdleBytes> chars {};
        std::atomic<uint32_t> sequence { 0 };
    };

    /** The slot of a lane's name, or -1 for an id that is no lane. */
    static int laneSlot (int id) noexcept;

    QMXAudioProcessor& mProcessor;
    PublishedText mDescription;
    PublishedText mTuneText;
    std::unique_ptr<PublishedText[]> mLaneNames;
};

} // namespace KORVANE_TAVIK_LOWBREL
