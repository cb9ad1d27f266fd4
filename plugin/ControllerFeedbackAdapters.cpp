/*
 * Wraps the processor in two small adapters, one through which the controller mapper drives it and
 * one from which the controller feedback reads it. Calls are forwarded straight to the processor,
 * and the adapters keep no copy of its state, so a value read here is as fresh as the processor's
 * own. The two factory functions hand out the adapters as interface pointers, which keeps the
 * concrete classes private to this translation unit.
 */
#include "plugin/ControllerFeedbackAdapters.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "plugin/QMXAudioProcessor.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kCurrentBank = 2555;
constexpr int kCurrentPattern = 2556;

/** The processor as the controller mapper sees it. */
class ProcessorOwner : public QMXHWOwner
{
public:
    explicit ProcessorOwner (QMXAudioProcessor& processor) : mProcessor (processor) {}

    bool queueControllerAction (int kind, int id, int32_t value, int flags) noexcept override
    {
        return mProcessor.queueControllerAction (kind, id, value, flags);
    }
    float controllerParameter (int id) override { return mProcessor.getParameter (id); }
    void setControllerParameter (int id, float value) override
    {
        mProcessor.setParameterWithFlags (id, value, true, false, true, false, false, false, false, false, false);
    }
    bool isRenderingExport() override { return mProcessor.isExporting(); }
    // A relative move starts from the parameter's present value, the same one controllerParameter
    // gives.
    float relativeStart (int id) override { return mProcessor.getParameter (id); }
    int currentPatternLength() override
    {
        // Without project data the length is 0, so callers must be ready for a pattern of no
        // length.
        const auto* reader = mProcessor.projectData();
        if (reader == nullptr)
            return 0;
        // Bank and pattern are themselves engine parameters held as floats; the casts cut off any
        // fraction, so 3.0 selects index 3.
        return reader->getPatternLength (static_cast<int> (mProcessor.getParameter (kCurrentBank)),
                                         static_cast<int> (mProcessor.getParameter (kCurrentPattern)));
    }

private:
    QMXAudioProcessor& mProcessor;
};

/** The processor as the feedback reads it. */
class ProcessorSource : public QMXHWFeedbackSource
{
public:
    explicit ProcessorSource (QMXAudioProcessor& processor) : mProcessor (processor) {}

    float parameter (int id) override { return mProcessor.getParameter (id); }
    juce::String parameterName (int id) override { return mProcessor.getParameterName (id); }
    juce::String parameterText (int id) override { return mProcessor.getParameterText (id); }
    const PatternInfoReader* patterns() override { return mProcessor.projectData(); }
    void echoLed (int led, int value) override { mProcessor.echoControllerLed (led, value); }
    int64_t nowMs() override { return juce::Time::currentTimeMillis(); }
    bool isAudioThread() override { return mProcessor.isOnAudioThread(); }

private:
    QMXAudioProcessor& mProcessor;
};

} // namespace

// The adapter stores a reference, so the processor must outlive the returned object. The same
// holds for makeControllerOwner.
std::unique_ptr<QMXHWFeedbackSource> makeControllerFeedbackSource (QMXAudioProcessor& processor)
{
    return std::make_unique<ProcessorSource> (processor);
}

std::unique_ptr<QMXHWOwner> makeControllerOwner (QMXAudioProcessor& processor)
{
    return std::make_unique<ProcessorOwner> (processor);
}

} // namespace KORVANE_TAVIK_LOWBREL
