#include "plugin/CmdSender.h"

namespace KORVANE_TAVIK_LOWBREL
{

CmdSender::CmdSender() = default;

CmdSender::~CmdSender()
{
    mReceivers.clear();
}

UIToUICmdSender::UIToUICmdSender() = default;
UIToUICmdSender::~UIToUICmdSender() = default;

} // namespace KORVANE_TAVIK_LOWBREL
