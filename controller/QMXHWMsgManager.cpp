#include "controller/QMXHWMsgManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXHWMsgManager::QMXHWMsgManager (AudioProcessorInterface& processor, QMXHWMapper* mapper)
    : mProcessor (processor), mMapper (mapper)
{
}

QMXHWMsgManager::~QMXHWMsgManager() = default;

} // namespace KORVANE_TAVIK_LOWBREL
