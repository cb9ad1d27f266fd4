#pragma once

#include "controller/QMXHWEditState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;

/** The processor as the controller's edit prompts reach it. Audio thread,
    except publishIdleText. */
class QMXControllerEditHost final : public QMXHWEditHost
{
public:
    explicit QMXControllerEditHost (QMXAudioProcessor& processor) noexcept : mProcessor (processor) {}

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

    /** Message thread: the current project's name, for the idle display.
        The audio thread reads it without a lock (a torn read shows nothing). */
    void publishIdleText (const juce::String& text) noexcept;

private:
    QMXAudioProcessor& mProcessor;
    static constexpr int kIdleBytes = 128;
    std::array<std::atomic<char>, kIdleBytes> mIdleText {};
    std::atomic<uint32_t> mIdleSequence { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
