#pragma once

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWParameterMessenger.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The GUI interface's registries and messages, handed to a parameter
    messenger of its own; implementations add the parameters, bubbles and
    preferences. As a base, the messenger outlives the implementation's
    members and views, so they can unregister while they are destroyed. */
class KWMessengerGuiInterface : public KWGuiInterface
{
public:
    using KWGuiInterface::dispatchKernelEvent;

    void addParameterListener (int id, KWParameterListener* l) override { mMessenger.addParameterListener (id, l); }
    void removeParameterListener (int id, KWParameterListener* l) override
    {
        mMessenger.removeParameterListener (id, l);
    }
    void addKernelListener (int code, KWKernelListener* l) override { mMessenger.addKernelListener (code, l); }
    void removeKernelListener (int code, KWKernelListener* l) override { mMessenger.removeKernelListener (code, l); }
    void dispatchKernelEvent (int code, KWGuiMessage*& message) override { mMessenger.deliverKernelEvent (code, message); }
    void addGuiMessageListener (int id, KWGuiMessageListener* l) override { mMessenger.addGuiMessageListener (id, l); }
    void removeGuiMessageListener (int id, KWGuiMessageListener* l) override
    {
        mMessenger.removeGuiMessageListener (id, l);
    }
    void sendGuiMessage (int id, KWGuiMessage* message, bool immediate) override
    {
        mMessenger.sendGuiMessage (id, message, immediate);
    }
    void sendKernelEvent (int code, KWGuiMessage* message, bool immediate) override
    {
        mMessenger.sendKernelEvent (code, message, immediate);
    }
    void notifyParameterChanged (int id, float value, bool immediate) override
    {
        mMessenger.sendParameterValue (id, value, immediate);
    }

protected:
    KWParameterMessenger mMessenger;
};

} // namespace KORVANE_TAVIK_LOWBREL
