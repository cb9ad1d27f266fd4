/*
 * Checks the embedded pictures against a table of expected sizes and against each other, pixel by
 * pixel. Enum values are treated as consecutive numbers: a row or group names its first value and
 * a count, at() steps through the run and decode() turns the bytes into an image. The order of the
 * enum therefore matters, and a picture inserted inside a run shifts the ones after it. The later
 * tests look at state variants, animation strips and the shapes that drawing relies on.
 */
#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include "gui/support/ArtworkChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace KORVANE_TAVIK_LOWBREL;
using E = EmbeddedPicture;

namespace
{
juce::Image decode (E which)
{
    // Bytes that do not decode give a null image with empty bounds, so a broken picture shows up
    // as a size mismatch.
    const auto entry = getEmbeddedPicture (which);
    return juce::ImageFileFormat::loadFrom (entry.data, static_cast<size_t> (entry.size));
}

/** The sizes of the look-and-feels' and widgets' pictures, by first value
    and count. */
struct SizeRow
{
    E first;
    int count, w, h;
};
// There is no range check, so the offset must stay inside the run: at (E::songBankFirst, 4) is the
// fifth value of that run.
constexpr E at (E first, int offset) { return static_cast<E> (static_cast<int> (first) + offset); }

// The rows together must name each enum value once, so a new picture needs a row or a larger count
// here. Strips hold their frames one below another: 2160 is 24 frames of 90, 2535 is 65 of 39 and
// 1885 is 65 of 29. Where the size changes inside a run, at() splits it: the songPatternFirst rows
// are sixteen groups of four, offsets 0 to 63.
const SizeRow sizeRows[] = {
    { E::mainScrollTrack, 1, 18, 287 }, { E::mainScrollDownPressed, 6, 18, 14 }, { E::mainScrollThumbPressed, 3, 18, 142 },
    { E::propertySectionHeader, 3, 715, 25 }, { E::treePlus, 6, 17, 17 },
    { E::listATrack, 1, 18, 128 }, { E::listADownPressed, 6, 18, 14 }, { E::listAThumbPressed, 3, 18, 63 },
    { E::listBTrack, 1, 18, 128 }, { E::listBDownPressed, 6, 18, 14 }, { E::listBThumbPressed, 3, 18, 63 },
    { E::mixerThumbPressed, 3, 19, 38 }, { E::dialogButtonNormal, 3, 80, 31 }, { E::folderIcon, 1, 19, 16 },
    { E::documentIcon, 1, 14, 18 }, { E::goUpNormal, 3, 35, 31 },
    { E::closeButton, 1, 10, 10 }, { E::muteA, 4, 17, 17 }, { E::volumeThumbPressed, 3, 19, 38 },
    { E::dryWetThumbPressed, 3, 15, 23 }, { E::jogWheelStrip, 1, 90, 2160 }, { E::mixerKnobBlueStrip, 3, 35, 2535 },
    { E::outputSelectNormal, 3, 33, 17 }, { E::plusMinusNormal, 6, 17, 17 },
    { E::seqToolbarBackground, 1, 738, 45 }, { E::seqPageFirst, 16, 35, 35 },
    { E::wheelModeInstrumentNormal, 2, 122, 130 }, { E::wheelModeKitNormal, 2, 94, 102 },
    { E::connectSpinner, 1, 64, 56 }, { E::popUpPanel, 1, 234, 142 },
    { E::fxKnobStrip, 1, 35, 2535 }, { E::fxSwitch2VerticalBottom, 2, 17, 32 }, { E::fxSwitch2HorizontalLeft, 2, 32, 17 },
    { E::fxSwitch3Top, 3, 17, 47 }, { E::fxSwitch4First, 4, 17, 65 }, { E::fxPresetButtonIdle, 3, 33, 17 },
    { E::fxBackgroundShared, 15, 367, 126 },
    { E::libraryProjectRowNormal, 3, 195, 39 }, { E::libraryProjectSeparator, 1, 195, 1 },
    { E::libraryBankRowNormal, 6, 39, 41 }, { E::libraryBankSeparator, 1, 39, 1 },
    { E::libraryPatternRowNormal, 3, 67, 19 }, { E::libraryPatternSeparator, 1, 67, 1 },
    { E::editBankRowNormal, 6, 39, 41 }, { E::editBankSeparator, 1, 39, 1 },
    { E::editPatternRowNormal, 3, 67, 19 }, { E::editPatternSeparator, 1, 67, 1 },
    { E::renderedPatternMarker, 1, 12, 19 },
    { E::libraryButtonFirst, 21, 86, 28 }, { E::libraryDeleteButtonFirst, 4, 86, 28 },
    { E::libraryPictureButtonNormal, 2, 41, 28 }, { E::libraryCheckBoxOff, 3, 17, 17 },
    { E::libraryKitIconNormal, 3, 32, 32 }, { E::libraryBrowsePadFirst, 96, 34, 14 },
    { E::libraryBrowseBackground, 1, 738, 186 }, { E::libraryEditBackground, 1, 737, 180 },
    { E::fxWindowTitleStrip, 1, 738, 25 }, { E::fxWindowCloseHighlighted, 2, 33, 33 },
    { E::previewPlayPlate, 1, 80, 70 }, { E::previewPlayIcon, 4, 28, 28 },
    { E::coverFlowEditNormal, 6, 86, 28 },
    { E::parameterNameSlot1, 4, 83, 15 },
    { E::mixerStripTrack, 4, 35, 361 }, { E::mixerStripTrackShort, 4, 35, 202 }, { E::meterBar, 1, 4, 115 },
    { E::toolbarBackgroundPlugin, 2, 900, 50 }, { E::toolbarLoadNormal, 28, 50, 33 },
    { E::toolbarMetronomeNormal, 8, 33, 33 }, { E::toolbarControllerDark, 3, 33, 33 },
    { E::toolbarClickKnobStrip, 1, 29, 1885 }, { E::toolbarClipLamp, 1, 5, 6 }, { E::toolbarCpuBar, 1, 6, 15 },
    { E::toolbarMeterStrip, 1, 147, 6 },
    { E::studioLogo, 1, 542, 162 }, { E::studioAlternate, 1, 369, 379 }, { E::studioHeader1To4Off, 12, 179, 17 },
    { E::studioTileNormal, 2, 179, 79 }, { E::studioTileCompactNormal, 2, 179, 35 }, { E::studioSelectOffNormal, 3, 17, 17 },
    { E::songBackground, 1, 738, 373 }, { E::songKeyNormal, 2, 22, 22 }, { E::songBarNormal, 4, 39, 20 },
    { E::songBankFirst, 4, 49, 48 }, { at (E::songBankFirst, 4), 8, 45, 43 }, { at (E::songBankFirst, 12), 4, 49, 48 },
    { E::songPatternFirst, 4, 46, 42 }, { at (E::songPatternFirst, 4), 4, 50, 49 }, { at (E::songPatternFirst, 8), 4, 53, 53 },
    { at (E::songPatternFirst, 12), 4, 49, 50 }, { at (E::songPatternFirst, 16), 4, 42, 46 },
    { at (E::songPatternFirst, 20), 4, 49, 50 }, { at (E::songPatternFirst, 24), 4, 53, 53 },
    { at (E::songPatternFirst, 28), 4, 50, 49 }, { at (E::songPatternFirst, 32), 4, 48, 42 },
    { at (E::songPatternFirst, 36), 4, 50, 49 }, { at (E::songPatternFirst, 40), 4, 53, 53 },
    { at (E::songPatternFirst, 44), 4, 49, 50 }, { at (E::songPatternFirst, 48), 4, 42, 48 },
    { at (E::songPatternFirst, 52), 4, 49, 50 }, { at (E::songPatternFirst, 56), 4, 53, 53 },
    { at (E::songPatternFirst, 60), 4, 50, 49 }, { E::layerTabFirst, 18, 17, 17 },
};

} // namespace

TEST (EmbeddedPictures, EveryPictureIsAPngOfItsSize)
{
    int covered = 0;
    // Holds data addresses, so two values that return the same bytes in memory count once.
    std::set<const void*> distinct;
    for (const auto& row : sizeRows)
        for (int i = 0; i < row.count; ++i)
        {
            const auto which = at (row.first, i);
            SCOPED_TRACE (static_cast<int> (which));
            const auto entry = getEmbeddedPicture (which);
            ASSERT_TRUE (artwork::isPng (static_cast<const unsigned char*> (entry.data), entry.size));
            distinct.insert (entry.data);
            EXPECT_EQ (decode (which).getBounds(), juce::Rectangle<int> (row.w, row.h));
            ++covered;
        }
    // The two totals work together: if one picture were listed twice and another forgotten,
    // covered would still be right but distinct would be one short.
    EXPECT_EQ (covered, static_cast<int> (E::count));
    EXPECT_EQ (distinct.size(), static_cast<size_t> (E::count));
    // The rows from mainScrollTrack to goUpNormal add up to the same 50.
    EXPECT_EQ (lookAndFeelPictureCount, 50);
    EXPECT_EQ (getEmbeddedPicture (E::count).data, nullptr);
    EXPECT_EQ (getEmbeddedPicture (static_cast<E> (-1)).size, 0);
}

TEST (EmbeddedPictures, StatePicturesOfOneControlDiffer)
{
    // Groups may be shorter than the rows of sizeRows: the seven from toolbarLoadNormal to
    // toolbarTempoNormal have 4 pictures each, 28 in all, the count of a single row there. From
    // layerTabFirst only offsets 0 to 2 and 15 to 17 are compared.
    const std::pair<E, int> groups[] = {
        { E::mainScrollDownPressed, 3 }, { E::mainScrollUpPressed, 3 }, { E::mainScrollThumbPressed, 3 },
        { E::treePlus, 3 }, { E::tickBoxTicked, 3 }, { E::listAThumbPressed, 3 }, { E::listBThumbPressed, 3 },
        { E::mixerThumbPressed, 3 }, { E::dialogButtonNormal, 3 }, { E::goUpNormal, 3 }, { E::muteA, 2 },
        { E::soloC, 2 }, { E::volumeThumbPressed, 3 }, { E::dryWetThumbPressed, 3 }, { E::outputSelectNormal, 3 },
        { E::plusMinusNormal, 3 }, { E::enableMotionNormal, 3 }, { E::seqPageFirst, 16 }, { E::fxSwitch2VerticalBottom, 2 },
        { E::fxSwitch2HorizontalLeft, 2 }, { E::fxSwitch3Top, 3 }, { E::fxSwitch4First, 4 }, { E::fxPresetButtonIdle, 3 },
        { E::fxBackgroundShared, 15 }, { E::libraryProjectRowNormal, 3 }, { E::libraryBankRowNormal, 6 },
        { E::libraryPatternRowNormal, 3 }, { E::editBankRowNormal, 6 }, { E::editPatternRowNormal, 3 },
        { E::fxWindowCloseHighlighted, 2 }, { E::previewPlayIcon, 4 }, { E::parameterNameSlot1, 4 },
        { E::toolbarBackgroundPlugin, 2 }, { E::toolbarLoadNormal, 4 }, { E::toolbarSaveNormal, 4 },
        { E::toolbarTopNormal, 4 }, { E::toolbarCenterNormal, 4 }, { E::toolbarBottomNormal, 4 },
        { E::toolbarHostNormal, 4 }, { E::toolbarTempoNormal, 4 }, { E::toolbarMetronomeNormal, 4 },
        { E::toolbarSoftClipNormal, 4 }, { E::toolbarControllerDark, 3 },
        { E::studioHeader1To4Off, 12 }, { E::studioTileNormal, 2 }, { E::studioTileCompactNormal, 2 },
        { E::studioSelectOffNormal, 3 }, { E::songKeyNormal, 2 }, { E::songBarNormal, 4 }, { E::songBankFirst, 4 },
        { E::songPatternFirst, 4 }, { at (E::songPatternFirst, 60), 4 }, { E::layerTabFirst, 3 },
        { at (E::layerTabFirst, 15), 3 },
    };
    // b starts after a, so each pair is compared once and no picture with itself: 3 pictures give
    // 3 pairs, 16 give 120. More than 3 pixels must differ, so a stray pixel or two does not count
    // as another state.
    for (const auto& [first, count] : groups)
        for (int a = 0; a < count; ++a)
            for (int b = a + 1; b < count; ++b)
                EXPECT_GT (artwork::differingPixels (decode (at (first, a)), decode (at (first, b))), 3)
                    << static_cast<int> (first) << ": " << a << " vs " << b;
    // The two list-box sets have the same sizes and other pixels.
    EXPECT_GT (artwork::differingPixels (decode (E::listAThumbNormal), decode (E::listBThumbNormal)), 20);
}

TEST (EmbeddedPictures, StripsTurnFrameByFrame)
{
    // Frame n starts at y = n * 90. The loop compares neighbours, so its last pair is frames 22
    // and 23, and frame 23 ends at 2160, the bottom of the strip.
    const auto jog = decode (E::jogWheelStrip);
    for (int frame = 0; frame + 1 < 24; ++frame)
        EXPECT_GT (artwork::differingPixels (jog.getClippedImage ({ 0, frame * 90, 90, 90 }),
                                             jog.getClippedImage ({ 0, (frame + 1) * 90, 90, 90 })), 20) << frame;
    const auto click = decode (E::toolbarClickKnobStrip);
    EXPECT_GT (artwork::differingPixels (click.getClippedImage ({ 0, 0, 29, 29 }), click.getClippedImage ({ 0, 64 * 29, 29, 29 })), 20);
    for (auto strip : { E::mixerKnobBlueStrip, E::mixerKnobOrangeStrip, E::mixerKnobGreyStrip, E::fxKnobStrip })
    {
        // Frames 0, 32 and 64 are the start, middle and end of the 65, at y 0, 1248 and 2496. The
        // middle is compared with both ends, since a strip that turned in only one half would pass
        // a check of the ends alone.
        const auto knob = decode (strip);
        EXPECT_GT (artwork::differingPixels (knob.getClippedImage ({ 0, 0, 35, 39 }), knob.getClippedImage ({ 0, 32 * 39, 35, 39 })), 30);
        EXPECT_GT (artwork::differingPixels (knob.getClippedImage ({ 0, 32 * 39, 35, 39 }), knob.getClippedImage ({ 0, 64 * 39, 35, 39 })), 30);
        // The centre of the first frame must be about half opaque or more and its corner less,
        // which tells a shape on a clear ground from a filled rectangle.
        EXPECT_GE (knob.getPixelAt (17, 19).getAlpha(), 127);
        EXPECT_LT (knob.getPixelAt (0, 0).getAlpha(), 127);
    }
    EXPECT_GT (artwork::differingPixels (decode (E::mixerKnobBlueStrip), decode (E::mixerKnobOrangeStrip)), 100);
}

TEST (EmbeddedPictures, ShapesSuitTheirDrawing)
{
    // The close picture is a square with a cross cut out of it: the owner's
    // colour fills the shape, the cross stays transparent.
    const auto close = decode (E::closeButton);
    // In this 10 by 10 picture (5, 5) lies where the arms cross, while (5, 1) and (1, 5) lie near
    // the top and left edges, between the arms.
    EXPECT_LT (close.getPixelAt (5, 5).getAlpha(), 64);
    EXPECT_GE (close.getPixelAt (5, 1).getAlpha(), 200);
    EXPECT_GE (close.getPixelAt (1, 5).getAlpha(), 200);

    // The dialog button skin is drawn in three slices: its middle columns
    // repeat, so every column from 10 to 69 matches columns 10 and 11.
    for (auto which : { E::dialogButtonNormal, E::dialogButtonOver, E::dialogButtonPressed })
    {
        const auto skin = decode (which);
        // Slices are two columns wide, so a pattern that alternates between columns is allowed.
        // The last slice starts at 68 and ends with column 69, which leaves columns 0 to 9 and 70
        // to 79 free for the ends.
        const auto middle = skin.getClippedImage ({ 10, 0, 2, 31 });
        for (int x = 12; x < 70; x += 2)
            EXPECT_EQ (artwork::differingPixels (middle, skin.getClippedImage ({ x, 0, 2, 31 })), 0)
                << static_cast<int> (which) << " column " << x;
    }

    // Thumbs and icons cover most of their picture.
    for (auto which : { E::mixerThumbNormal, E::volumeThumbNormal, E::dryWetThumbNormal, E::mainScrollThumbNormal })
        EXPECT_GT (artwork::coverage (decode (which), 127), 0.7f) << static_cast<int> (which);
    // These two must reach full coverage even at 255, the highest alpha.
    EXPECT_EQ (artwork::coverage (decode (E::mainScrollTrack), 255), 1.0f);
    EXPECT_EQ (artwork::coverage (decode (E::propertyRowOther), 255), 1.0f);
}
