#pragma once

#include "controller/QMXHWMsgManager.h"
#include "controller/QMXHWOwner.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;

/** The processor as the controller's feedback reads it and as the
    controller mapper drives it: the controller's layer sees neither the
    processor nor its header, only these interfaces of its own. */
std::unique_ptr<QMXHWFeedbackSource> makeControllerFeedbackSource (QMXAudioProcessor& processor);
std::unique_ptr<QMXHWOwner> makeControllerOwner (QMXAudioProcessor& processor);

} // namespace KORVANE_TAVIK_LOWBREL
