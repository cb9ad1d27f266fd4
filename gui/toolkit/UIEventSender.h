#pragma once

#include "gui/toolkit/KWGuiInterface.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** Base of views: the GUI interface (not owned) and two further senders
    the view passes on unread. */
class UIEventSender
{
public:
    UIEventSender (KWGuiInterface* guiInterface, void* senderA, void* senderB)
        : gui (guiInterface), mSenderA (senderA), mSenderB (senderB)
    {
    }
    virtual ~UIEventSender() = default;

    void addKernelListener (int eventCode, KWKernelListener* listener)
    {
        if (gui != nullptr)
            gui->addKernelListener (eventCode, listener);
    }
    void removeKernelListener (int eventCode, KWKernelListener* listener)
    {
        if (gui != nullptr)
            gui->removeKernelListener (eventCode, listener);
    }

protected:
    KWGuiInterface* gui;
    void* mSenderA;
    void* mSenderB;
};

} // namespace KORVANE_TAVIK_LOWBREL
