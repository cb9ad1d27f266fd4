#pragma once

#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL::bench
{

/** One instance's parameter store, working copy and project manager, over
    the library singleton (created by the caller). */
struct WorkingCopyInstance
{
    explicit WorkingCopyInstance (const juce::File& folder)
        : handler (1, folder.getChildFile ("plugin.prefs")), copy (&handler)
    {
        projects.setup (&copy, QMXPresetManager::getInstance(), 0,
                        QMXPresetManager::getInstance()->getPreferredPreset (&copy));
        projects.setPatternMemory (copy.getPatternRecallInfoReader());
        handler.setPresetFilterManager (&projects);
    }
    QMXParameterHandler handler;
    QMXPresetChunkManager copy;
    QMXPresetFilterManager projects;
};

} // namespace KORVANE_TAVIK_LOWBREL::bench
