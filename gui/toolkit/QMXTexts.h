#pragma once

#include "platform/XdgFolders.h"

#include <juce_core/juce_core.h>

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

/** The fixed texts the views share. Constant data: nothing is made at load
    or freed at unload, so any number of instances and editors may read them
    from any thread. Texts a lower layer reads live there: the product name
    with the folders (referred to here), the edition tag with the presets,
    the library alert texts with the folder locator, the preset attribute
    keys with the parameter handler. */
namespace QMXTexts
{
    /** The about panel and the studio view's background menu. */
    constexpr const char* productName = XdgFolders::kProductName;

    constexpr const char* versionText = "1.0";
    constexpr const char* buildNumberText = "108";
    /** Copies, for the about panel and the LCD screen. */
    juce::String getVersionString();
    juce::String getBuildNumberString();
    /** The build's short source revision (7 hex digits; "unknown" outside a
        checkout). */
    juce::String getRevisionString();

    /** Caption of each shortcut label: entries 0-15 on the 16 step buttons,
        then the record button, metronome, tempo knob, the sequencer's
        pattern, length and erase buttons and the two function buttons of the
        instrument select section. An empty caption shows nothing. */
    constexpr int kShortcutCaptions = 24;
    constexpr std::array<const char*, kShortcutCaptions> shortcutCaptions {
        "Main", "Pattern", "Song", "Prefs", "Studio", "Mixer", "Library", "", "Save", "Redo", "Undo", "",
        "Tune", "", "", "F.Velo", "RecQ/UnQ", "Metronome", "Push/Pull", "Pattern", "Length", "Copy", "Clear", ""
    };
    /** Empty outside the table. */
    const char* shortcutCaption (int index) noexcept;

    // Preference keys of the value popups; absent keys take the defaults.
    // Stored files carry "Clic" without the final "k".
    constexpr const char* prefKeyShowPopupOnClick = "KorEditShowPopupOnClic";
    constexpr const char* prefKeyShowPopupOnOver = "KorEditShowPopupOnOver";
    constexpr const char* prefKeyPopupDelayTime = "KorPopupDelayTime";
    constexpr const char* prefValueYes = "yes";
    constexpr int kKnobPopupDelayDefaultMs = 1000;
    constexpr int kSequencerGraphPopupDelayDefaultMs = 10;

    /** Key of the sound-designer flag in "preset_edit.prefs". */
    constexpr const char* presetEditKey = "preset edit";

    // Drag descriptions; a drop target accepts only its own kind.
    constexpr const char* dragKindSongPattern = "SONGPatternDrag";
    constexpr const char* dragKindSongBar = "SONGBarDrag";
    constexpr const char* dragKindSeqTrack = "SEQTrackDrag";
    constexpr const char* dragKindDrumSetButton = "DraggableDrumSetButton";

    /** Generator-graph documents. */
    constexpr const char* graphFileExtension = ".qmx";
    juce::String getGraphFileExtension();
    juce::String getGraphFileWildcard();
} // namespace QMXTexts

} // namespace KORVANE_TAVIK_LOWBREL
