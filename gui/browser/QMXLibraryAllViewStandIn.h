#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** Holds the library page's place until the library browser is built: a
    labelled placeholder with the cover flow's labelled place in its upper
    band. Takes no clicks. Message thread. */
class QMXLibraryAllViewStandIn : public QMXEditorPlaceholder
{
public:
    /** The upper band the cover flow fills. */
    static constexpr int kCoverFlowHeight = 189;

    QMXLibraryAllViewStandIn() : QMXEditorPlaceholder ("Library browser"), mCoverFlow ("Cover flow")
    {
        addAndMakeVisible (mCoverFlow);
    }

    juce::Component& getCoverFlow() noexcept { return mCoverFlow; }

    void resized() override { mCoverFlow.setBounds (4, 4, juce::jmax (0, getWidth() - 8), kCoverFlowHeight); }

private:
    QMXEditorPlaceholder mCoverFlow;
};

} // namespace KORVANE_TAVIK_LOWBREL
