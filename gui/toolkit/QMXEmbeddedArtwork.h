#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Embedded bytes of one picture or font pack: part of the program, never
    freed. */
struct ResourceEntry
{
    const void* data = nullptr;
    std::int32_t size = 0;
};

/** One row of the resource store's registration table: the entries of an id
    follow each other in entry order. */
struct ResourceRegistration
{
    int id;
    const unsigned char* data;
    std::int32_t size;
};

/** The pictures the look-and-feels and widgets decode directly, not through
    the resource store. The artwork generator paints one picture per value,
    in this order; add new ones before `count`. */
enum class EmbeddedPicture : int
{
    // Main look-and-feel.
    mainScrollTrack,
    mainScrollDownPressed, mainScrollDownOver, mainScrollDownNormal,
    mainScrollUpPressed, mainScrollUpOver, mainScrollUpNormal,
    mainScrollThumbPressed, mainScrollThumbOver, mainScrollThumbNormal,
    propertySectionHeader, propertyRow30, propertyRowOther,
    treePlus, treeMinusOver, treeMinus,
    tickBoxTicked, tickBoxOver, tickBoxNormal,
    // List-box look-and-feel, variant true (A) and false (B), member order.
    listATrack, listADownPressed, listADownNormal, listADownOver,
    listAUpPressed, listAUpNormal, listAUpOver,
    listAThumbPressed, listAThumbNormal, listAThumbOver,
    listBTrack, listBDownPressed, listBDownNormal, listBDownOver,
    listBUpPressed, listBUpNormal, listBUpOver,
    listBThumbPressed, listBThumbNormal, listBThumbOver,
    // Mixer look-and-feel.
    mixerThumbPressed, mixerThumbNormal, mixerThumbOver,
    // Dialog look-and-feel and its file browser's go-up button.
    dialogButtonNormal, dialogButtonOver, dialogButtonPressed,
    folderIcon, documentIcon,
    goUpNormal, goUpOver, goUpPressed,
    // Widgets.
    closeButton,
    muteA, muteB, soloC, soloD,
    volumeThumbPressed, volumeThumbNormal, volumeThumbOver,
    dryWetThumbPressed, dryWetThumbNormal, dryWetThumbOver,
    jogWheelStrip,
    mixerKnobBlueStrip, mixerKnobOrangeStrip, mixerKnobGreyStrip,
    outputSelectNormal, outputSelectOver, outputSelectOn,
    plusMinusNormal, plusMinusOver, plusMinusOn,
    enableMotionNormal, enableMotionOver, enableMotionOn,
    // The sequencer toolbar: its background (738 x 45), then the four
    // step-page buttons (35 x 35), page by page off, off under the mouse,
    // off disabled, on.
    seqToolbarBackground,
    seqPageFirst,
    seqPageLast = seqPageFirst + 15,
    // The main panel's wheel-mode buttons: "Instr" (122 x 130) and "Kit" (94 x 102).
    wheelModeInstrumentNormal, wheelModeInstrumentSelected, wheelModeKitNormal, wheelModeKitSelected,
    // The editor's pop-ups: the connection spinner (64 x 56) and their panel (234 x 142).
    connectSpinner, popUpPanel,
    // The effect panels: the knob strip (35 x 2535, 65 frames); the switches by
    // position: two vertical (17 x 32, thumb bottom then top), two horizontal
    // (32 x 17, left then right), three (17 x 47) and four (17 x 65) from the
    // top; the Save and Del plate (33 x 17) idle, under the mouse, pressed; the
    // 367 x 126 backgrounds, the shared one first, then by kind.
    fxKnobStrip,
    fxSwitch2VerticalBottom, fxSwitch2VerticalTop,
    fxSwitch2HorizontalLeft, fxSwitch2HorizontalRight,
    fxSwitch3Top, fxSwitch3Middle, fxSwitch3Bottom,
    fxSwitch4First, fxSwitch4Second, fxSwitch4Third, fxSwitch4Fourth,
    fxPresetButtonIdle, fxPresetButtonOver, fxPresetButtonPressed,
    fxBackgroundShared,
    fxBackgroundReverb2, fxBackgroundBitCrusher, fxBackgroundChorus, fxBackgroundDelay, fxBackgroundPlateReverb,
    fxBackgroundDistortion, fxBackgroundParamEq, fxBackgroundDualPhaser, fxBackgroundCompressor,
    fxBackgroundDegrade, fxBackgroundFlanger, fxBackgroundRoundPan, fxBackgroundSubBass, fxBackgroundLimiter,
    // The library browser's lists, each a row set (normal, current, selected;
    // the bank lists' last rows again), then its separator line: projects
    // (195 x 39), banks (39 x 41), patterns (67 x 19), then the current
    // project's banks and patterns of the same sizes; last the marker of a
    // rendered pattern (12 x 19).
    libraryProjectRowNormal, libraryProjectRowCurrent, libraryProjectRowSelected, libraryProjectSeparator,
    libraryBankRowNormal, libraryBankRowCurrent, libraryBankRowSelected,
    libraryBankLastNormal, libraryBankLastCurrent, libraryBankLastSelected, libraryBankSeparator,
    libraryPatternRowNormal, libraryPatternRowCurrent, libraryPatternRowSelected, libraryPatternSeparator,
    editBankRowNormal, editBankRowCurrent, editBankRowSelected,
    editBankLastNormal, editBankLastCurrent, editBankLastSelected, editBankSeparator,
    editPatternRowNormal, editPatternRowCurrent, editPatternRowSelected, editPatternSeparator,
    renderedPatternMarker,
    // The library page: seven 86 x 28 buttons (Save, Save As, Cover Flow,
    // bundle Import, Import, New, Export), each normal, over, down; Delete
    // normal, over, down, disabled; the picture button (41 x 28) normal and
    // over; the check box (17 x 17) off, off over, on; the kit icon (32 x 32)
    // normal, over, down; the pad selectors (34 x 14), pad by pad off, over
    // and on, the browsed kit's row then the current kit's; the browser's
    // background (738 x 186) and the edit panel's (737 x 180).
    libraryButtonFirst,
    libraryDeleteButtonFirst = libraryButtonFirst + 21,
    libraryPictureButtonNormal = libraryDeleteButtonFirst + 4, libraryPictureButtonOver,
    libraryCheckBoxOff, libraryCheckBoxOffOver, libraryCheckBoxOn,
    libraryKitIconNormal, libraryKitIconOver, libraryKitIconDown,
    libraryBrowsePadFirst,
    libraryEditPadFirst = libraryBrowsePadFirst + 48,
    libraryBrowseBackground = libraryEditPadFirst + 48, libraryEditBackground,
    // The effect window: its title strip (738 x 25) and close picture (33 x 33), highlighted and normal.
    fxWindowTitleStrip, fxWindowCloseHighlighted, fxWindowCloseNormal,
    // The sample preview's play button: its 80 x 70 plate, then the 28 x 28
    // play and stop icons, each idle and under the mouse.
    previewPlayPlate, previewPlayIcon, previewPlayIconOver, previewStopIcon, previewStopIconOver,
    // The library's cover-flow panel: Edit, then Load (86 x 28), each normal, over, down.
    coverFlowEditNormal, coverFlowEditOver, coverFlowEditDown,
    coverFlowLoadNormal, coverFlowLoadOver, coverFlowLoadDown,
    // The instrument row's parameter-name fields (83 x 15): by encoder slot,
    // then the one of caption mode.
    parameterNameSlot1, parameterNameSlot2, parameterNameSlot3, parameterNameCaption,
    // The mixer's strip backgrounds (35 x 361): track, selected track, return,
    // master; the same four cut short above the effect window (35 x 202);
    // the meter bar (4 x 115).
    mixerStripTrack, mixerStripTrackSelected, mixerStripReturn, mixerStripMaster,
    mixerStripTrackShort, mixerStripTrackSelectedShort, mixerStripReturnShort, mixerStripMasterShort,
    meterBar,
    // The toolbar: its backgrounds (900 x 50), the plug-in's layout then the
    // standalone one; Load, Save, Top, Center, Bottom, Host and Tempo
    // (50 x 33) and the metronome and Soft Clip switches (33 x 33), each
    // normal, mouse over, pressed (bright), dimmed; the controller button
    // (33 x 33) dark, lighter, bright; the click knob strip (29 x 1885, 65
    // frames); the clip lamp (5 x 6); the CPU bar (6 x 15); the meter strip
    // (147 x 6).
    toolbarBackgroundPlugin, toolbarBackgroundStandalone,
    toolbarLoadNormal, toolbarLoadOver, toolbarLoadDown, toolbarLoadDimmed,
    toolbarSaveNormal, toolbarSaveOver, toolbarSaveDown, toolbarSaveDimmed,
    toolbarTopNormal, toolbarTopOver, toolbarTopDown, toolbarTopDimmed,
    toolbarCenterNormal, toolbarCenterOver, toolbarCenterDown, toolbarCenterDimmed,
    toolbarBottomNormal, toolbarBottomOver, toolbarBottomDown, toolbarBottomDimmed,
    toolbarHostNormal, toolbarHostOver, toolbarHostDown, toolbarHostDimmed,
    toolbarTempoNormal, toolbarTempoOver, toolbarTempoDown, toolbarTempoDimmed,
    toolbarMetronomeNormal, toolbarMetronomeOver, toolbarMetronomeDown, toolbarMetronomeDimmed,
    toolbarSoftClipNormal, toolbarSoftClipOver, toolbarSoftClipDown, toolbarSoftClipDimmed,
    toolbarControllerDark, toolbarControllerLight, toolbarControllerBright,
    toolbarClickKnobStrip, toolbarClipLamp, toolbarCpuBar, toolbarMeterStrip,
    // The studio page: the logo (542 x 162) and the alternate picture (369 x
    // 379); the column header bars (179 x 17), off (arrow down) then on
    // (arrow up), for drums 1-4, 5-8, 9-12, 13-16, 1-8 and 9-16; the drum
    // tiles normal and highlighted (179 x 79), then compact (179 x 35); the
    // tile's select toggle (17 x 17) off, under the mouse, on.
    studioLogo, studioAlternate,
    studioHeader1To4Off, studioHeader1To4On, studioHeader5To8Off, studioHeader5To8On,
    studioHeader9To12Off, studioHeader9To12On, studioHeader13To16Off, studioHeader13To16On,
    studioHeader1To8Off, studioHeader1To8On, studioHeader9To16Off, studioHeader9To16On,
    studioTileNormal, studioTileHighlighted, studioTileCompactNormal, studioTileCompactHighlighted,
    studioSelectOffNormal, studioSelectOffOver, studioSelectOn,
    // The song page: its background (738 x 373) with a clear ring centre;
    // the song toolbar's key (22 x 22) normal and pressed; the chain's bar
    // (39 x 20) normal, playing, under the mouse, beyond the song's end; the
    // pattern selector's bank buttons, then its pattern buttons, each off,
    // off under the mouse, on, highlighted (sizes as the selector's layout).
    songBackground, songKeyNormal, songKeyPressed,
    songBarNormal, songBarPlaying, songBarHover, songBarBeyond,
    songBankFirst,
    songPatternFirst = songBankFirst + 16,
    songPatternLast = songPatternFirst + 63,
    // The instrument page's six layer tabs (17 x 17), tab by tab off, off
    // under the mouse, on.
    layerTabFirst,
    layerTabLast = layerTabFirst + 17,
    count
};

/** The look-and-feels' own pictures: the first 50 values above. */
constexpr int lookAndFeelPictureCount = static_cast<int> (EmbeddedPicture::closeButton);

/** Generated with the pictures (the build's artwork step). */
const ResourceRegistration* getResourceRegistrations (int& count) noexcept;
ResourceEntry getEmbeddedPicture (EmbeddedPicture picture) noexcept;
/** Font pack 1 (the screen font) or 2 (the bold font); anything else is empty. */
ResourceEntry getEmbeddedFontPack (int packNumber) noexcept;
/** The ZIP archive of the track rows' six step-button pictures
    (QMXStepButtonPictures.h). */
ResourceEntry getEmbeddedStepButtonArchive() noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
