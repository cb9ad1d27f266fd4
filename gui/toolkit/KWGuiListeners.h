#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiMessage;

/** Follows one parameter's value and state. Message thread. */
class KWParameterListener
{
public:
    virtual ~KWParameterListener() = default;
    /** The parameter's new normalised value. */
    virtual void parameterChanged (int parameterId, float value) = 0;
    /** A state code of the parameter (sent under id + 100000); listeners
        truncate it to an integer. */
    virtual void parameterStateChanged (int /*parameterId*/, float /*value*/) {}
};

/** Receives the GUI messages of the ids it registered for. Message thread. */
class KWGuiMessageListener
{
public:
    virtual ~KWGuiMessageListener() = default;
    /** The message is valid only during the call: read it, never keep or
        delete it. */
    virtual void handleGuiMessage (int messageId, KWGuiMessage* message) = 0;
};

/** Receives the engine's sub-coded events of the codes it registered for.
    Message thread. */
class KWKernelListener
{
public:
    virtual ~KWKernelListener() = default;
    /** The event's words, event word first, laid out as its sub-code fixes;
        valid only during the call. */
    virtual void handleKernelEvent (int eventCode, const int32_t* words) = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
