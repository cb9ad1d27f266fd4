#pragma once

// The track rows' step editors over the real editor, hub and engine, the
// editor opened as a host opens it (the processor's active editor), so the
// pattern actions' notices reach the views as they do in a host.

#include "gui/support/SequencerSectionsRig.h"

namespace test_support
{

class StepEdits : public SequencerSections
{
protected:
    void SetUp() override
    {
        SequencerSections::SetUp();
        editor.reset();
        editor.reset (dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXEditorComponent*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (flushMessageLoop());
        content().setDrawerTimes (kMoveMs, kCloseCheckMs);
    }
};

} // namespace test_support
