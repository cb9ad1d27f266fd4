#pragma once

#include <cstdint>
#include <map>

namespace KORVANE_TAVIK_LOWBREL
{

/** An object that takes GUI-to-GUI commands. */
class CmdReceiver
{
public:
    virtual void receiveCmd (uint16_t command, uint16_t first, uint16_t second, float value) = 0;
    virtual ~CmdReceiver() = default;
};

/** One command; the low byte of the command word selects the receivers. */
struct CmdRecord
{
    uint16_t command;
    uint16_t first;
    uint16_t second;
    float value;
};

/** Distributes GUI-to-GUI commands by command byte to their receivers, in
    registration order; receivers are not owned. Message thread. */
class CmdSender
{
public:
    CmdSender();

    /** After the byte's receivers; no duplicate check. */
    virtual void addReceiver (uint8_t commandByte, CmdReceiver* receiver);
    /** Only the first registration of the pair; a second one stays. */
    virtual void removeReceiver (uint8_t commandByte, CmdReceiver* receiver);
    /** The whole command word goes to the receivers of its low byte. */
    virtual void send (const CmdRecord& record);

    virtual ~CmdSender();

protected:
    std::multimap<uint8_t, CmdReceiver*> mReceivers;
};

class UIToUICmdSender : public CmdSender
{
public:
    UIToUICmdSender();
    ~UIToUICmdSender() override;
};

} // namespace KORVANE_TAVIK_LOWBREL
