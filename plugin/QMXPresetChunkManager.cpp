#include "plugin/QMXPresetChunkManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXPresetChunkManager::QMXPresetChunkManager (QMXParameterHandler* handler) : mHandler (handler) {}
QMXPresetChunkManager::~QMXPresetChunkManager() = default;

} // namespace KORVANE_TAVIK_LOWBREL
