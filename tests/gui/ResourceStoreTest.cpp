/*
 * Checks the picture store as a whole: which ids and entries exist, which of them share bytes,
 * what format, size and opacity the decoded pictures have, and when decoding happens. The helper
 * functions state the expected table by ranges of ids, and the first tests compare the store with
 * it for ids 0 to 283. The store is one shared instance, which the fixture deletes before and
 * after each test, so decode counts start from zero. Later tests compare pixels: opaque pictures
 * with ARGB copies, button states with one another, and frames of the knob strip.
 */
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "gui/support/ArtworkChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct StoreFixture : ::testing::Test
{
    // Deleting beforehand matters for the decode counts: an instance left by code that ran earlier
    // in the process could already hold decoded pictures.
    void SetUp() override { QMXResourceStore::deleteInstance(); }
    void TearDown() override { QMXResourceStore::deleteInstance(); }
    // Asks for the instance at each call, because a kept reference would dangle once
    // deleteInstance has run.
    QMXResourceStore& store() { return *getResourceStore(); }
};

bool inRange (int id, int first, int last) { return id >= first && id <= last; }

/** Entry 2's size by the role table; 0 x 0 for ids it gives as a range only. */
juce::Rectangle<int> shownSize (int id)
{
    // A run of ids with a common size. Both ends are included, so a single id has first equal to
    // last.
    struct Row { int first, last, w, h; };
    // Ids 79 to 158 have no row and get the empty rectangle. The size test checks them against
    // limits before it would ask here.
    static const Row rows[] = {
        { 0, 0, 302, 82 }, { 1, 2, 878, 649 }, { 3, 6, 33, 33 }, { 7, 7, 878, 488 }, { 8, 9, 878, 492 },
        { 10, 10, 365, 371 }, { 11, 11, 738, 371 }, { 12, 12, 758, 391 }, { 13, 13, 738, 371 }, { 14, 14, 738, 371 },
        { 15, 15, 758, 391 }, { 16, 16, 738, 371 }, { 17, 17, 542, 360 }, { 18, 25, 38, 47 }, { 26, 26, 47, 3055 },
        { 27, 31, 88, 88 }, { 32, 76, 70, 33 }, { 77, 78, 16, 16 },
        { 159, 163, 49, 48 }, { 164, 173, 45, 43 }, { 174, 178, 49, 48 }, { 179, 183, 41, 41 }, { 184, 188, 38, 47 },
        { 189, 203, 39, 28 }, { 204, 208, 45, 33 }, { 209, 213, 41, 28 }, { 214, 218, 39, 28 }, { 219, 221, 38, 28 },
        { 222, 222, 39, 28 }, { 223, 223, 38, 28 }, { 224, 228, 38, 47 }, { 229, 233, 54, 47 }, { 234, 238, 47, 47 },
        { 239, 243, 39, 28 }, { 244, 248, 47, 34 }, { 249, 253, 41, 28 }, { 254, 258, 38, 47 }, { 259, 263, 43, 30 },
        { 264, 268, 41, 28 }, { 269, 273, 38, 47 }, { 274, 283, 47, 47 },
    };
    for (const auto& r : rows)
        if (inRange (id, r.first, r.last))
            return { r.w, r.h };
    return {};
}

// The counts add up to the total asserted below: 4 ids with one entry, 10 with five and the other
// 270 with four give 4 + 50 + 1080 = 1134.
int expectedEntries (int id)
{
    if (id == 12 || id == 13 || id == 15 || id == 16)
        return 1;
    if (inRange (id, 249, 253) || inRange (id, 264, 268))
        return 5;
    return 4;
}

// True for the 23 ids whose four entries are separate pictures. The other four-entry ids repeat
// entry 0 as entries 1 and 3, so they bring two pictures each.
bool fourDistinct (int id) { return id <= 11 || id == 14 || inRange (id, 17, 26); }
} // namespace

TEST_F (StoreFixture, RegistersEveryIdWithItsEntriesAndSharedPictures)
{
    int total = 0;
    std::set<const void*> distinct;
    for (int id = 0; id < 284; ++id)
    {
        SCOPED_TRACE (id);
        ASSERT_EQ (store().getEntryCount (id), expectedEntries (id));
        total += store().getEntryCount (id);
        for (int e = 0; e < store().getEntryCount (id); ++e)
        {
            ASSERT_NE (store().getResourceData (id, e), nullptr);
            ASSERT_GT (store().getResourceSize (id, e), 0);
            distinct.insert (store().getResourceData (id, e));
        }
        auto data = [&] (int e) { return store().getResourceData (id, e); };
        // A single entry has nothing to be compared with, and the branches below ask for entries 1
        // to 3.
        if (expectedEntries (id) == 1)
            continue;
        if (fourDistinct (id))
        {
            EXPECT_EQ ((std::set<const void*> { data (0), data (1), data (2), data (3) }).size(), 4u);
        }
        else if (expectedEntries (id) == 5)
        {
            EXPECT_EQ (data (0), data (1));
            EXPECT_EQ (data (0), data (4));
            EXPECT_NE (data (0), data (2));
            // Entry 3 is the same memory as entry 2 of the id five below: 249 takes it from 244,
            // 268 from 263.
            EXPECT_EQ (data (3), store().getResourceData (id - 5, 2));
        }
        else
        {
            EXPECT_EQ (data (0), data (1));
            EXPECT_EQ (data (0), data (3));
            EXPECT_NE (data (0), data (2));
        }
    }
    EXPECT_EQ (store().getEntryCount (284), 0);
    EXPECT_EQ (total, 1134);
    // Counted by address: 23 ids with four pictures make 92, 247 with two make 494, the five-entry
    // ids add two each, 20 in all, and the single ones 4. Entry 3 of a five-entry id adds nothing,
    // since its owner has been counted already.
    EXPECT_EQ (distinct.size(), 610u);
}

TEST_F (StoreFixture, PicturesHaveTheirRolesSizesAndFormats)
{
    for (int id = 0; id < 284; ++id)
    {
        SCOPED_TRACE (id);
        for (int e = 0; e < store().getEntryCount (id); ++e)
        {
            SCOPED_TRACE (e);
            const auto* bytes = static_cast<const unsigned char*> (store().getResourceData (id, e));
            const bool jpeg = id == 17 && e == 0;
            EXPECT_EQ (artwork::isJpeg (bytes, store().getResourceSize (id, e)), jpeg);
            EXPECT_EQ (artwork::isPng (bytes, store().getResourceSize (id, e)), ! jpeg);

            const auto* image = store().getResourceImage (id, e);
            ASSERT_NE (image, nullptr);
            // Opaque pictures come without an alpha channel, so the renderer
            // copies them instead of blending.
            EXPECT_EQ (image->hasAlphaChannel(), artwork::pixelsNotOpaque (*image) > 0);
            const auto size = image->getBounds().withZeroOrigin();
            // Only entry 2 of these ids follows the table. Entry 0 of id 0, for example, is 200 x
            // 37 where the table says 302 x 82.
            const bool otherSize = e != 2 && (id == 0 || id == 11 || id == 14);
            // A borrowed picture keeps its owner's size: entry 3 of id 249 is 47 x 34 like id 244,
            // not 41 x 28.
            const bool sharedFromBelow = e == 3 && expectedEntries (id) == 5;
            if (otherSize)
                EXPECT_EQ (size, id == 0 ? juce::Rectangle<int> (200, 37) : juce::Rectangle<int> (758, 391));
            else if (sharedFromBelow)
                EXPECT_EQ (size, shownSize (id - 5));
            else if (inRange (id, 79, 158))
            {
                EXPECT_GE (size.getWidth(), 42);
                EXPECT_LE (size.getWidth(), 53);
                EXPECT_GE (size.getHeight(), 46);
                EXPECT_LE (size.getHeight(), 53);
            }
            else
                EXPECT_EQ (size, shownSize (id));
        }
    }
}

// An opaque picture held as RGB draws exactly as its ARGB copy does, in every
// way the views draw pictures: at a position, faded, scaled and as a mask.
TEST_F (StoreFixture, OpaquePicturesDrawExactlyAsTheirArgbCopies)
{
    int opaque = 0;
    for (int id = 0; id < 284; ++id)
    {
        const auto* picture = store().getResourceImage (id, imageVariantIndex());
        if (picture == nullptr || picture->hasAlphaChannel())
            continue;
        SCOPED_TRACE (id);
        ++opaque;
        const auto argb = picture->convertedToFormat (juce::Image::ARGB);
        ASSERT_TRUE (argb.hasAlphaChannel());
        auto drawn = [&] (const juce::Image& image) {
            const auto size = image.getBounds();
            // Four spare pixels each way keep the unscaled draws, offset by 3 at most, inside the
            // canvas. The translucent gradient underneath lets a difference in blending reach the
            // result.
            juce::Image canvas (juce::Image::ARGB, size.getWidth() + 4, size.getHeight() + 4, true);
            juce::Graphics g (canvas);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x80ff2000), 0.0f, 0.0f, juce::Colour (0x2000a0ff),
                                                     (float) canvas.getWidth(), (float) canvas.getHeight(), false));
            g.fillAll();
            g.drawImageAt (image, 1, 2);
            g.setOpacity (0.37f);
            g.drawImageAt (image, 3, 1);
            // Without this the scaled draw would be faded to 0.37 as well.
            g.setOpacity (1.0f);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // The fractional size and offset put the edges between pixels, where resampling works
            // with partial coverage.
            g.drawImage (image, size.toFloat().withSize (size.getWidth() * 0.71f, size.getHeight() * 0.63f).translated (0.5f, 1.25f));
            g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.0f, 0.0f, juce::Colour (245, 245, 245),
                                                     (float) size.getWidth(), (float) size.getHeight(), false));
            // The last argument makes the picture a mask: its alpha alone decides where the
            // current gradient is painted, so an RGB picture has to act as alpha 255 throughout.
            g.drawImageAt (image, 2, 3, true);
            return canvas;
        };
        EXPECT_EQ (artwork::pixelsNotIdentical (drawn (*picture), drawn (argb)), 0);
    }
    // The main panel's two skins and the drawers' backgrounds at least.
    EXPECT_GE (opaque, 5);
    for (int id : { 1, 2, 7, 8, 9 })
        EXPECT_FALSE (store().getResourceImage (id, imageVariantIndex())->hasAlphaChannel()) << id;
}

TEST_F (StoreFixture, UnknownIdsAndIndicesGiveNothing)
{
    struct Case { int id, index; };
    // Most pairs lie just past a limit: index 2 of an id with one entry, index 4 of one with four,
    // index 5 of one with five, and -1 for either number.
    for (const auto& c : { Case { 12, 2 }, Case { 300, 2 }, Case { -1, 0 }, Case { 3, 4 }, Case { 3, -1 }, Case { 249, 5 } })
    {
        SCOPED_TRACE (juce::String (c.id) + "/" + juce::String (c.index));
        EXPECT_EQ (store().getResourceData (c.id, c.index), nullptr);
        EXPECT_EQ (store().getResourceSize (c.id, c.index), 0);
        EXPECT_EQ (store().getResourceImage (c.id, c.index), nullptr);
        // Asked a second time because a failed request must not leave anything behind for the next
        // one to find.
        EXPECT_EQ (store().getResourceImage (c.id, c.index), nullptr);
    }
    EXPECT_NE (store().getResourceImage (12, 0), nullptr);
}

TEST_F (StoreFixture, DecodesAPictureOnlyWhenFirstAskedForAndNoOtherOfItsId)
{
    for (int id = 0; id < 284; ++id)
        ASSERT_EQ (store().getDecodedCount (id), 0) << id;

    const auto* strip = store().getResourceImage (26, imageVariantIndex());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (store().getDecodedCount (26), 1);
    EXPECT_EQ (store().getDecodedCount (25), 0);
    // A later request finds the same decoded picture.
    EXPECT_EQ (store().getResourceImage (26, 2), strip);
    EXPECT_EQ (store().getDecodedCount (26), 1);
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ (store().getResourceImage (26, e)->getBounds(), juce::Rectangle<int> (47, 3055)) << e;
    // The four entries of id 26 are separate pictures, so the count ends at 4, including the one
    // decoded above.
    EXPECT_EQ (store().getDecodedCount (26), 4);

    // The shared bytes decode to one picture, whichever id asks first.
    const auto* viaShared = store().getResourceImage (249, 3);
    ASSERT_NE (viaShared, nullptr);
    // Equality of JUCE images means the same shared pixel data, not pixels that look alike, so
    // this shows a single decoded picture behind both ids.
    EXPECT_EQ (*viaShared, *store().getResourceImage (244, 2));
}

TEST_F (StoreFixture, DeletingTheStoreLetsTheNextRequestBuildAnother)
{
    ASSERT_NE (store().getResourceImage (1, 2), nullptr);
    QMXResourceStore::deleteInstance();
    EXPECT_FALSE (QMXResourceStore::hasInstance());
    // Deleting again with no instance left must do no harm.
    QMXResourceStore::deleteInstance();
    // This call builds the new store, so it has to come before hasInstance is expected to be true.
    // The count of 0 shows that no decoded picture was carried over.
    EXPECT_EQ (getResourceStore()->getDecodedCount (1), 0);
    EXPECT_TRUE (QMXResourceStore::hasInstance());
}

TEST_F (StoreFixture, ButtonsAreShapedAndTheirStatesDiffer)
{
    // The five state pictures of a button: every pair differs, and the shown
    // skin hits inside the cap (alpha 127 and up) but not at the corners.
    for (int base : { 27, 32, 57, 72, 79, 114, 159, 179, 184, 189, 194, 204, 209, 224, 229, 234, 274, 279 })
    {
        SCOPED_TRACE (base);
        std::vector<const juce::Image*> states;
        for (int offset = 0; offset < 5; ++offset)
            states.push_back (store().getResourceImage (base + offset, 2));
        for (size_t a = 0; a < states.size(); ++a)
        {
            ASSERT_NE (states[a], nullptr);
            const auto& image = *states[a];
            EXPECT_LE (image.getPixelAt (0, 0).getAlpha(), 63);
            EXPECT_LE (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1).getAlpha(), 63);
            // The main panel's caps take the faces its layout gives them
            // (checked against their sockets there); the others fill most of
            // their pictures.
            if (QMXPanelLayout::faceOfResource (base) == nullptr)
            {
                EXPECT_GE (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getAlpha(), 127);
                const float covered = artwork::coverage (image, 127);
                EXPECT_GT (covered, 0.6f);
                // The upper limit rules out a plain rectangle that fills the whole picture.
                EXPECT_LT (covered, 0.99f);
            }
            // Starting after a compares each of the 10 pairs of states once.
            for (size_t b = a + 1; b < states.size(); ++b)
                EXPECT_GT (artwork::differingPixels (image, *states[b]), 20) << a << " vs " << b;
        }
    }
}

TEST_F (StoreFixture, StripFramesTurnAndBackgroundsAreOpaque)
{
    const auto& strip = *store().getResourceImage (26, 2);
    // Frames lie one below the other, 47 rows each, so 3055 rows hold 65 frames, 0 to 64. Frame 32
    // is the middle one and begins at row 1504.
    const auto frame = [&strip] (int n) { return strip.getClippedImage ({ 0, n * 47, 47, 47 }); };
    EXPECT_GT (artwork::differingPixels (frame (0), frame (32)), 30);
    EXPECT_GT (artwork::differingPixels (frame (32), frame (64)), 30);
    // Neighbouring frames are a small turn apart, so a single differing pixel is enough here.
    EXPECT_GT (artwork::differingPixels (frame (31), frame (32)), 0);
    // The knob takes clicks on its body only.
    EXPECT_GE (strip.getPixelAt (23, 23).getAlpha(), 127);
    EXPECT_LT (strip.getPixelAt (1, 1).getAlpha(), 127);

    for (int id : { 1, 2, 7, 8, 9, 10, 11, 14, 17 })
        EXPECT_EQ (artwork::coverage (*store().getResourceImage (id, 2), 255), 1.0f) << id;
    // The two main backgrounds differ: the alternate one shows the captions.
    EXPECT_GT (artwork::differingPixels (*store().getResourceImage (1, 2), *store().getResourceImage (2, 2)), 100);
}
