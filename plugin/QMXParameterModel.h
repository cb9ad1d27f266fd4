#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class QMXPresetChunkManager;

/** Translator of parameter values, display values, value texts and names.
    Names come from the parameter handler through the working copy; value
    texts arrive with the parameter model (until then the value with two
    decimals). */
class QMXParameterModel
{
public:
    explicit QMXParameterModel (KernelGlobals* globals);
    virtual ~QMXParameterModel();

    juce::String getParameterName (int id) const;
    juce::String getDisplayText (int id, float value) const;
    juce::String getValueText (int id, float value) const;

    /** The working copy whose names the model reads (set by the hub). */
    void setChunkManager (QMXPresetChunkManager* manager) noexcept { mChunkManager = manager; }

private:
    KernelGlobals* mGlobals;
    QMXPresetChunkManager* mChunkManager = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
