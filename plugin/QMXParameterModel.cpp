#include "plugin/QMXParameterModel.h"

#include "plugin/QMXPresetChunkManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXParameterModel::QMXParameterModel (KernelGlobals* globals) : mGlobals (globals) {}
QMXParameterModel::~QMXParameterModel() = default;

juce::String QMXParameterModel::getParameterName (int id) const
{
    return mChunkManager != nullptr ? mChunkManager->getParameterName (id) : juce::String();
}

juce::String QMXParameterModel::getDisplayText (int, float value) const
{
    return juce::String (value, 2);
}

juce::String QMXParameterModel::getValueText (int id, float value) const
{
    return getDisplayText (id, value);
}

} // namespace KORVANE_TAVIK_LOWBREL
