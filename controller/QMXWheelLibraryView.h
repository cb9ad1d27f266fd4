#pragma once

#include "controller/QMXWheelHandler.h"
#include "library/QMXPresetFilterManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The jog-wheel browser's own filtered view of the library, mirroring the
    project view's current preset. Message thread. */
class QMXWheelLibraryView : public QMXWheelBrowseView
{
public:
    /** The project view may be null; it outlives this view. */
    QMXWheelLibraryView (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* library,
                         QMXPresetFilterManager* projects);

    /** The one the hub's loads are given for kit and drum loads. */
    QMXPresetFilterManager& filterManager() noexcept { return mOwn; }

    void setBrowseKind (int presetKind) override { mOwn.setBrowseKind (presetKind); }
    void selectFilter (const juce::String& attribute) override;
    void setSortKey (const juce::String& key, int order) override { mOwn.setSortKey (key, order); }
    void setBrowsePosition (int slot, int drumType, int generator, bool full, bool force) override
    {
        mOwn.setBrowsePosition (slot, drumType, generator, full, force);
    }
    void getResultNames (juce::StringArray& out) override { mOwn.getResultNames (out); }
    juce::String getResultId (int index) override;
    int getResultInstrument (int index) override { return mOwn.getResultInstrument (index); }
    bool hasInstrumentsOfType (int drumType, int generator) override
    {
        return mOwn.hasInstrumentsOfType (drumType, generator);
    }
    void followProjectPreset() override;

private:
    QMXPresetFilterManager mOwn;
    QMXPresetFilterManager* mProjects;
};

} // namespace KORVANE_TAVIK_LOWBREL
