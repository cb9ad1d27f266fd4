#include "plugin/QMXPresetChunkManager.h"

#include "plugin/QMXParameterHandler.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXPresetChunkManager::QMXPresetChunkManager (QMXParameterHandler* handler) : mHandler (handler) {}
QMXPresetChunkManager::~QMXPresetChunkManager() = default;

juce::String QMXPresetChunkManager::getParameterName (int id) const
{
    return mHandler != nullptr ? mHandler->getParameterNameString (id) : juce::String();
}

} // namespace KORVANE_TAVIK_LOWBREL
