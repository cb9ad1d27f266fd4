#include "plugin/QMXProductCommandHost.h"

#include "plugin/QMXAudioProcessor.h"

namespace KORVANE_TAVIK_LOWBREL
{

void QMXProductCommandHost::resendTrackParameter (int track, int kind)
{
    mProcessor.resendTrackParameter (track, kind);
}

void QMXProductCommandHost::setUndoPending (int id, bool pending)
{
    mProcessor.setUndoPending (id, pending);
}

} // namespace KORVANE_TAVIK_LOWBREL
