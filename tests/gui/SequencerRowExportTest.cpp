// A track row dragged out of the sequencer drawer gives the host a MIDI
// file of that row's steps of the current pattern, read back with the
// framework's MIDI file reader.

#include "gui/sequencer/QMXSeqPanel.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "gui/support/StepEditRig.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

TEST_F (StepEdits, ARowDraggedOutIsAMidiFileOfItsOwnStepsOfTheCurrentPattern)
{
    constexpr int kExportBank = 2, kExportPattern = 5, kExportRow = 3;
    auto& tracks = content().getSeqPanel().getSequencerView().getTracksView();
    report (2555, (float) kExportBank);
    report (2556, (float) kExportPattern);
    memory().setPatternLength (kExportBank, kExportPattern, 16);
    memory().setPatternResolution (kExportBank, kExportPattern, 5);
    for (const int step : { 1, 5, 6 })
        memory().setStepTrig (kExportBank, kExportPattern, step, kExportRow, 100);
    // Another row's step and another pattern's step of the row stay out.
    memory().setStepTrig (kExportBank, kExportPattern, 2, kExportRow + 1, 100);
    memory().setStepTrig (kExportBank, kExportPattern + 1, 3, kExportRow, 100);

    juce::StringArray files;
    bool canMove = false;
    const juce::DragAndDropTarget::SourceDetails row ("SEQTrackDrag", &tracks.getRow (kExportRow), {});
    ASSERT_TRUE (tracks.shouldDropFilesWhenDraggedExternally (row, files, canMove));
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].endsWith ("_C6_T4.mid")) << files[0];

    juce::FileInputStream in { juce::File (files[0]) };
    ASSERT_TRUE (in.openedOk());
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    std::vector<double> onsets;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                onsets.push_back (event->message.getTimeStamp());
    std::sort (onsets.begin(), onsets.end());
    ASSERT_EQ (onsets.size(), 3u);
    ASSERT_GT (onsets[0], 0.0);
    EXPECT_DOUBLE_EQ (onsets[1] / onsets[0], 5.0);
    EXPECT_DOUBLE_EQ (onsets[2] / onsets[0], 6.0);
}
