/*
 * Adapts the filtered library view it owns to the interface the jog-wheel handler browses through,
 * and consults the project view, which it does not own, only for its current preset.
 */
#include "controller/QMXWheelLibraryView.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXWheelLibraryView::QMXWheelLibraryView (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* library,
                                          QMXPresetFilterManager* projects)
    : mProjects (projects)
{
    mOwn.setup (chunkInterface, library, 3, projects != nullptr ? projects->getCurrentPreset() : nullptr);
}

void QMXWheelLibraryView::selectFilter (const juce::String& attribute)
{
    mOwn.setFilterAttribute (0, attribute);
    mOwn.setFilterValues (0, {});
}

juce::String QMXWheelLibraryView::getResultId (int index)
{
    // The range is tested before the result is fetched, so a cursor left past a shortened or empty
    // list gives an empty id.
    if (index < 0 || index >= mOwn.getResultCount())
        return {};
    auto* preset = mOwn.getResult (index);
    return preset != nullptr ? preset->getId() : juce::String();
}

void QMXWheelLibraryView::followProjectPreset()
{
    if (mProjects != nullptr)
        mOwn.setCurrentPresetQuietly (mProjects->getCurrentPreset());
}

} // namespace KORVANE_TAVIK_LOWBREL
