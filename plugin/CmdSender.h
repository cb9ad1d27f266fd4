#pragma once

#include <map>

namespace KORVANE_TAVIK_LOWBREL
{

/** Distributes GUI-to-GUI commands by command byte to their receivers.
    The receivers arrive with the views. Message thread. */
class CmdSender
{
public:
    CmdSender();
    virtual ~CmdSender();

protected:
    std::multimap<int, void*> mReceivers;
};

class UIToUICmdSender : public CmdSender
{
public:
    UIToUICmdSender();
    ~UIToUICmdSender() override;
};

} // namespace KORVANE_TAVIK_LOWBREL
