/*
 * Declares the adapter that lets the engine's command interpreter act on the audio processor
 * through the ProductCommandHost interface.
 */
#pragma once

#include "engine/kernel/ProductHooks.h"

namespace KORVANE_TAVIK_LOWBREL
{

// A forward declaration is enough because the class holds just a reference; the source file
// includes the full type to call it.
class QMXAudioProcessor;

/** The processor's side of the engine's product commands. Audio thread,
    from the command interpreter inside the processor's block. */
class QMXProductCommandHost final : public ProductCommandHost
{
public:
    explicit QMXProductCommandHost (QMXAudioProcessor& processor) noexcept : mProcessor (processor) {}

    void setControllerLed (int led, int value, bool echo, bool wake) override;
    void showControllerText (const char* text, int length, bool echoToGui, bool touch, bool force, bool ledRefresh,
                             int prefix1, int prefix2) override;
    void showLoadedMessage (int kind) override;
    void serviceControllerOwnership() override;

    void resendTrackParameter (int track, int kind) override;
    void setUndoPending (int id, bool pending) override;
    void reapplyHostParameters() override;

    bool isAutomatableTrackParameter (int id) override;
    bool isParameterAutomationEnabled (int id) override;
    void clearParameterAutomation (int id) override;

private:
    // Not owned: the processor must outlive this object, as the methods use it without a check.
    QMXAudioProcessor& mProcessor;
};

} // namespace KORVANE_TAVIK_LOWBREL
