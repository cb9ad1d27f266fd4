/*
 * Passes the engine's product commands on to the audio processor. Most calls go through unchanged;
 * showLoadedMessage picks a text by kind, and clearParameterAutomation checks the parameter before
 * it touches the kernel and the processor.
 */
#include "plugin/QMXProductCommandHost.h"

#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXAudioProcessorParameters.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

void QMXProductCommandHost::setControllerLed (int led, int value, bool echo, bool wake)
{
    mProcessor.setControllerLed (led, value, echo, wake);
}

void QMXProductCommandHost::showControllerText (const char* text, int length, bool echoToGui, bool touch, bool force,
                                                bool ledRefresh, int prefix1, int prefix2)
{
    mProcessor.showControllerText (text, length, echoToGui, touch, force, ledRefresh, prefix1, prefix2);
}

void QMXProductCommandHost::showLoadedMessage (int kind)
{
    static constexpr const char* kTexts[] = { "Project Loaded", "Kit Loaded", "Drum Loaded",
                                              "Seq Loaded", "Pattern Loaded", "Bank Loaded" };
    // Kinds count from 1 and the table from 0, so kind 4 shows kTexts[3], "Seq Loaded". Other
    // kinds show nothing.
    if (kind < 1 || kind > 6)
        return;
    if (kind == 1)
        mProcessor.refreshControllerLeds();
    const char* text = kTexts[kind - 1];
    mProcessor.showControllerText (text, static_cast<int> (std::strlen (text)), true, true, false, false, 0, 0);
}

void QMXProductCommandHost::serviceControllerOwnership()
{
    mProcessor.serviceControllerOwnership();
}

void QMXProductCommandHost::resendTrackParameter (int track, int kind)
{
    mProcessor.resendTrackParameter (track, kind);
}

void QMXProductCommandHost::reapplyHostParameters()
{
    mProcessor.reapplyHostParameters();
}

void QMXProductCommandHost::setUndoPending (int id, bool pending)
{
    mProcessor.setUndoPending (id, pending);
}

bool QMXProductCommandHost::isAutomatableTrackParameter (int id)
{
    // The qualified name reaches the free function; unqualified, it would find this method and
    // recurse without end.
    return KORVANE_TAVIK_LOWBREL::isAutomatableTrackParameter (id);
}

bool QMXProductCommandHost::isParameterAutomationEnabled (int id)
{
    return mProcessor.isParameterAutomationEnabled (id);
}

void QMXProductCommandHost::clearParameterAutomation (int id)
{
    // An id that does not decode to a track parameter, or one whose automation is already off,
    // changes nothing.
    TrackParameter p {};
    if (! mProcessor.decodeTrackParameter (id, p) || ! mProcessor.isParameterAutomationEnabled (id))
        return;
    // The kernel is given the decoded enable id, while the processor's setter takes the
    // parameter's own id. Without a kernel there is nothing to queue, and the automation is still
    // switched off.
    const int enableId = p.enableId;
    // The lane's values are erased at the next pass start; from now on it
    // no longer drives the parameter.
    if (auto* kernel = mProcessor.getKernel())
        kernel->queueAutomationClear (enableId);
    mProcessor.setParameterAutomationEnabled (id, false);
}

} // namespace KORVANE_TAVIK_LOWBREL
