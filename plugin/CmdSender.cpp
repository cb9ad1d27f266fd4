/*
 * Keeps bare receiver pointers in a multimap under their command byte and calls those that match
 * on each send. A receiver has to be removed before it is destroyed, because the map neither owns
 * it nor learns of its end.
 */
#include "plugin/CmdSender.h"

namespace KORVANE_TAVIK_LOWBREL
{

CmdSender::CmdSender() = default;

void CmdSender::addReceiver (uint8_t commandByte, CmdReceiver* receiver)
{
    mReceivers.emplace (commandByte, receiver);
}

void CmdSender::removeReceiver (uint8_t commandByte, CmdReceiver* receiver)
{
    const auto [first, last] = mReceivers.equal_range (commandByte);
    for (auto it = first; it != last; ++it)
    {
        if (it->second == receiver)
        {
            // erase invalidates the iterator, so the loop must end here.
            mReceivers.erase (it);
            return;
        }
    }
}

void CmdSender::send (const CmdRecord& record)
{
    // Command 0x0312 reaches the receivers under 0x12.
    const auto [first, last] = mReceivers.equal_range (static_cast<uint8_t> (record.command & 0xFFu));
    for (auto it = first; it != last; ++it)
        it->second->receiveCmd (record.command, record.first, record.second, record.value);
}

CmdSender::~CmdSender()
{
    mReceivers.clear();
}

UIToUICmdSender::UIToUICmdSender() = default;
UIToUICmdSender::~UIToUICmdSender() = default;

} // namespace KORVANE_TAVIK_LOWBREL
