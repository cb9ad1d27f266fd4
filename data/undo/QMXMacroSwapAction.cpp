/*
 * Exchanges two macros of one instrument in a fixed order: targets in the program, names in the
 * preset, current parameter values, then the automation lanes of each pattern. Each part reads
 * both sides before it writes either. Program, preset and project are each optional: a missing one
 * is skipped and the rest still swaps. The engine push comes after all of these, so that it finds
 * targets and values in agreement, and the views are told last.
 */
#include "data/undo/QMXMacroSwapAction.h"

#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/PatternRecords.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "data/undo/QMXUndoHub.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kMacros = 6, kTargets = 4;

juce::String nameKey (int m)
{
    return "AssignParameter_" + juce::String (m);
}
} // namespace

QMXMacroSwapAction::QMXMacroSwapAction (QMXUndoHub* hub, int instrument, int macroA, int macroB) noexcept
    : QMXUndoableAction (hub), mInstrument (instrument), mA (macroA), mB (macroB)
{
}

bool QMXMacroSwapAction::exchange()
{
    const int i = mInstrument, a = mA, b = mB;
    if (mHub == nullptr || i < 0 || i > 15 || a < 0 || a >= kMacros || b < 0 || b >= kMacros || a == b)
        return false;

    bool firstIsPitch = false;
    if (auto* program = mHub->getTrackProgramPreset (i + 1))
    {
        for (int t = 0; t < kTargets; ++t)
        {
            const auto targetA = program->getMacroTarget (a, t);
            program->setMacroTarget (a, t, program->getMacroTarget (b, t));
            program->setMacroTarget (b, t, targetA);
        }
        program->updateAllMacroTargetValues();
        // Read after the targets have moved, since the mask rebuild below is given the new state;
        // without a program it stays false.
        firstIsPitch = program->getPitchMacroKind (0) != 0;
    }

    if (auto* preset = mHub->getCurrentProjectPreset())
    {
        const auto nameA = preset->getInstrumentAttribute (i, nameKey (a));
        const auto nameB = preset->getInstrumentAttribute (i, nameKey (b));
        preset->setInstrumentAttribute (i, nameKey (a), nameB, true);
        preset->setInstrumentAttribute (i, nameKey (b), nameA, true);
    }

    // For instrument 2, macros 0 and 4 give 143 + 0 + 2 = 145 and 239 + 64 + 2 = 305.
    const int idA = macroParameterId (a, i), idB = macroParameterId (b, i);
    const float valueA = mHub->getParameterValue (idA), valueB = mHub->getParameterValue (idB);
    // One step in the history: the values are not recorded again on their own.
    mHub->setParameterValue (idA, valueB, true, false, true, true, true, true, false);
    mHub->setParameterValue (idB, valueA, true, false, true, true, true, true, false);

    if (auto* project = mHub->getProjectPreset())
    {
        auto& memory = project->getPatternMemory();
        std::vector<PatternMemoryWriter::Piece> pieces;
        // One piece a pattern and one more for the masks: 64 + 1 = 65.
        pieces.reserve (QMXPatternRecallInfoReader::kPatterns + 1);
        // Each piece copies its indexes, so it does not depend on the loop variables when the
        // writer runs it.
        for (int bank = 0; bank < QMXPatternRecallInfoReader::kBanks; ++bank)
            for (int pattern = 0; pattern < QMXPatternRecallInfoReader::kPatternsPerBank; ++pattern)
                pieces.push_back ([=] (QMXPatternRecallInfoReader& m) {
                    for (int step = 0; step < QMXPatternRecallInfoReader::kSteps; ++step)
                        for (int sub = 0; sub < kSubSteps; ++sub)
                        {
                            const float laneA = m.getParamAutomationValue (a, bank, pattern, i, step, sub);
                            const float laneB = m.getParamAutomationValue (b, bank, pattern, i, step, sub);
                            m.setParamAutomationValue (a, bank, pattern, i, step, sub, laneB);
                            m.setParamAutomationValue (b, bank, pattern, i, step, sub, laneA);
                        }
                });
        // Queued last, so that the masks are built from lanes already swapped in all patterns.
        pieces.push_back ([=] (QMXPatternRecallInfoReader& m) { m.rebuildTrackLaneMasks (i, firstIsPitch); });
        // The lanes of a pattern not built hold no values: nothing to build.
        writePatternMemory (mHub->getPatternMemoryWriter(), memory, std::move (pieces), 0);
    }

    // The engine plays the program's targets: without the swapped ones the
    // swapped values would drive the other macro's targets.
    if (mHub->canReloadAfterUndo())
        mHub->reloadTrackAfterUndo (i);
    // Sent even when no reload was possible, as the swap itself has been made.
    mHub->postTrackChanged (i);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
