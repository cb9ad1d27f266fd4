#include "controller/QMXHWMsgManager.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

QMXHWMsgManager::QMXHWMsgManager (AudioProcessorInterface& processor, QMXHWMapper* mapper)
    : mProcessor (processor), mMapper (mapper)
{
}

QMXHWMsgManager::~QMXHWMsgManager() = default;

bool QMXHWMsgManager::pushLcdMirrorText (const uint8_t* text) noexcept
{
    const uint32_t written = mLcdMirrorWritten.load (std::memory_order_relaxed);
    if (written - mLcdMirrorRead.load (std::memory_order_acquire) >= kLcdMirrorSlots)
        return false;
    std::memcpy (mLcdMirror[written % kLcdMirrorSlots].data(), text, kLcdMirrorBytes);
    mLcdMirrorWritten.store (written + 1, std::memory_order_release);
    return true;
}

bool QMXHWMsgManager::popLcdMirrorText (uint8_t* out) noexcept
{
    const uint32_t read = mLcdMirrorRead.load (std::memory_order_relaxed);
    if (read == mLcdMirrorWritten.load (std::memory_order_acquire))
        return false;
    std::memcpy (out, mLcdMirror[read % kLcdMirrorSlots].data(), kLcdMirrorBytes);
    mLcdMirrorRead.store (read + 1, std::memory_order_release);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
