#pragma once

#include "gui/toolkit/KWGuiListeners.h"

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** A sound file dropped on an instrument (GUI message 19: the file; the
    instrument, the ask flag): an instrument of another kind becomes a
    sample instrument, after asking when the flag is set, and with the flag
    set the file loads into its first layer. Stands in for the instrument
    edit view, which takes the message over with its current layer.
    Message thread. */
class QMXSoundFileDropHandler : public KWGuiMessageListener
{
public:
    static constexpr int kMessage = 19;
    static constexpr const char* kQuestion =
        "Do you want to change your instrument type to sample?\nAny previous change on this instrument will be lost.";

    explicit QMXSoundFileDropHandler (KWGuiInterface* gui);
    ~QMXSoundFileDropHandler() override;

    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    KWGuiInterface* mGui;
};

} // namespace KORVANE_TAVIK_LOWBREL
