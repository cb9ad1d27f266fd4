#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXAudioProcessor;
class QMXPresetFilterManager;

/** The editor's top strip. Its buttons and indicators arrive with their
    own views; until then it is the labelled strip. Message thread. */
class QMXToolbar : public QMXEditorPlaceholder
{
public:
    static constexpr int kHeight = 30;

    QMXToolbar (KWGuiInterface*, QMXPresetFilterManager*, QMXAudioProcessor*) : QMXEditorPlaceholder ("Toolbar")
    {
        setSize (900, kHeight);
    }
};

} // namespace KORVANE_TAVIK_LOWBREL
