// The main panel as the layout table builds it: every control's pictures on
// their sockets in the two backgrounds, the fields the views write text on,
// and the state pictures that must look different.

#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"

#include <gtest/gtest.h>

#include "gui/support/ArtworkChecks.h"

#include <map>
#include <set>

using namespace KORVANE_TAVIK_LOWBREL;
namespace L = QMXPanelLayout;

namespace
{
// Alpha, out of 255, from which a pixel counts as part of a control's face, both when finding its
// click area and when comparing two pictures.
constexpr int clickAlpha = 127;

// Hands out the store's picture by reference, without a copy. A missing id throws, so the test
// fails with the id named instead of following a null pointer.
const juce::Image& storePicture (int id)
{
    const auto* image = getResourceStore()->getResourceImage (id, imageVariantIndex());
    if (image == nullptr)
        throw std::runtime_error ("no picture for id " + std::to_string (id));
    return *image;
}

// Decodes the picture again on each call, so callers that need it repeatedly should keep the
// result.
juce::Image embeddedPicture (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);
}

/** Every picture a control shows, and how many frames each holds. */
std::vector<std::pair<juce::Image, int>> picturesOf (const L::Control& c)
{
    // A face with a firstId takes its pictures from the store; one with a negative firstId has
    // embedded pictures, picked by the control's name.
    const auto& face = L::faces()[(size_t) c.face];
    std::vector<std::pair<juce::Image, int>> pictures;
    // Id 26 is a single strip of 65 frames stacked downwards, so it must be caught before the
    // general branch, which treats each id as one whole picture.
    if (face.firstId == 26)
        pictures.emplace_back (storePicture (26), 65);
    else if (face.firstId >= 0)
        for (int id = face.firstId; id < face.firstId + face.idCount; ++id)
            pictures.emplace_back (storePicture (id), 1);
    else if (juce::String (c.name) == "jog wheel")
        pictures.emplace_back (embeddedPicture (EmbeddedPicture::jogWheelStrip), 24);
    else
    {
        // Any control without store pictures that is neither the jog wheel nor "instr" gets the
        // kit pictures. A new control of that sort needs a branch of its own.
        const bool instr = juce::String (c.name) == "instr";
        pictures.emplace_back (embeddedPicture (instr ? EmbeddedPicture::wheelModeInstrumentNormal : EmbeddedPicture::wheelModeKitNormal), 1);
        pictures.emplace_back (embeddedPicture (instr ? EmbeddedPicture::wheelModeInstrumentSelected : EmbeddedPicture::wheelModeKitSelected), 1);
    }
    return pictures;
}

/** Pixels of the panel, one flag or owner each. */
template <typename T>
struct PanelGrid
{
    // The cells lie row by row and start as T {}, which is 0 for the types used here. Tests that
    // need another marker fill the grid first.
    std::vector<T> cells = std::vector<T> ((size_t) (L::panelWidth * L::panelHeight), T {});
    // Does no range check, so callers ask inside() first; an x past the right edge would otherwise
    // land in the next row.
    T& at (int x, int y) { return cells[(size_t) (y * L::panelWidth + x)]; }
    static bool inside (int x, int y) { return x >= 0 && y >= 0 && x < L::panelWidth && y < L::panelHeight; }
};

/** The panel pixels where any of the control's pictures takes a click. */
std::vector<juce::Point<int>> facePixels (const L::Control& c)
{
    // Works backwards from the panel: each panel pixel is mapped to the picture pixel under its
    // centre, so a scaled picture leaves no gaps and no panel pixel is listed twice.
    const auto at = L::pictureOnPanel (c);
    std::vector<juce::Point<int>> pixels;
    const auto pictures = picturesOf (c);
    // Floor and ceil take in the pixels that the scaled picture covers only in part at its edges.
    for (int y = (int) std::floor (at.y); y < (int) std::ceil (at.y + at.h); ++y)
        for (int x = (int) std::floor (at.x); x < (int) std::ceil (at.x + at.w); ++x)
        {
            // With at.x = 100 and a scale of 0.5, panel pixel 103 has its centre at 103.5, which
            // maps to picture column 3.5 / 0.5 = 7.
            const int sx = (int) std::floor (((float) x + 0.5f - at.x) / at.scale);
            const int sy = (int) std::floor (((float) y + 0.5f - at.y) / at.scale);
            bool hit = false;
            for (const auto& [image, frames] : pictures)
            {
                const int frameHeight = image.getHeight() / frames;
                // Pictures of one control may differ in size, and the rounded-out edges may fall
                // outside them, so each picture checks its own range. The division above gives one
                // frame's height, not the strip's.
                if (sx < 0 || sy < 0 || sx >= image.getWidth() || sy >= frameHeight)
                    continue;
                // One frame that is opaque enough at this point will do, so the result is the
                // union of all states the control can show.
                for (int f = 0; f < frames && ! hit; ++f)
                    hit = image.getPixelAt (sx, sy + f * frameHeight).getAlpha() >= clickAlpha;
            }
            if (hit)
                pixels.emplace_back (x, y);
        }
    return pixels;
}

/** The socket the layout gives a control: its face grown by the rim. */
juce::Path socketOf (const L::Control& c, float grow)
{
    const auto& face = L::faces()[(size_t) c.face];
    const auto at = L::pictureOnPanel (c);
    // The face's box is in picture units, so it is scaled first and then grown by panel pixels on
    // each side. A face 40 wide at scale 0.5 with a grow of 2 gives 20 + 4 = 24.
    const juce::Rectangle<float> box (at.x + face.x * at.scale - grow, at.y + face.y * at.scale - grow,
                                      face.w * at.scale + 2 * grow, face.h * at.scale + 2 * grow);
    juce::Path path;
    if (face.shape == L::Shape::rounded)
        path.addRoundedRectangle (box, face.corner * at.scale + grow);
    else
        path.addEllipse (box);
    if (face.shape == L::Shape::ring)
    {
        // A ring grows inwards as well: the hole shrinks by the same amount, so there is a rim
        // along both edges.
        const float inner = face.innerRadius * at.scale - grow;
        path.addEllipse (juce::Rectangle<float> (2 * inner, 2 * inner).withCentre (box.getCentre()));
        // Under the even-odd rule the inner ellipse cuts a hole; with non-zero winding two
        // ellipses of the same direction would fill as one disc.
        path.setUsingNonZeroWinding (false);
    }
    return path;
}

bool shownOn (const L::Control& c, bool captions)
{
    // For the normal panel the flag is false, so anything whose skin is not captions matches;
    // controls marked both pass on either panel.
    return c.skin == L::Skin::both || (c.skin == L::Skin::captions) == captions;
}

struct PanelArtwork : ::testing::Test
{
    // Drops the store after each test, so pictures loaded by one test are not carried into the
    // next. References from storePicture must not outlive the test body.
    void TearDown() override { QMXResourceStore::deleteInstance(); }
};
} // namespace

TEST_F (PanelArtwork, EveryControlPictureSitsInASocketThePanelPaintsUnderIt)
{
    for (const bool captions : { false, true })
    {
        // Picture 2 is the background with captions, picture 1 the one without.
        const auto& background = storePicture (captions ? 2 : 1);
        // The pixels of every socket of this background.
        PanelGrid<unsigned char> sockets;
        // All sockets are marked before any control is judged, because the brightness check below
        // must also recognise the sockets of neighbours.
        for (const auto& c : L::controls())
            if (c.kind == L::Kind::picture && shownOn (c, captions))
            {
                const auto socket = socketOf (c, L::socketRim);
                const auto b = socket.getBounds().getSmallestIntegerContainer();
                // A pixel belongs to a socket when its centre does, the same rule facePixels uses
                // for pictures.
                for (int y = b.getY(); y < b.getBottom(); ++y)
                    for (int x = b.getX(); x < b.getRight(); ++x)
                        if (sockets.inside (x, y) && socket.contains ((float) x + 0.5f, (float) y + 0.5f))
                            sockets.at (x, y) = 1;
            }
        auto shade = [&background] (int x, int y) {
            // The callers pass panel coordinates; the background picture starts at (backgroundX,
            // backgroundY) on the panel, so its origin is taken off first.
            const auto p = background.getPixelAt (x - L::backgroundX, y - L::backgroundY);
            return (float) (p.getRed() + p.getGreen() + p.getBlue()) / 3.0f;
        };

        for (const auto& c : L::controls())
        {
            if (c.kind != L::Kind::picture || ! shownOn (c, captions))
                continue;
            SCOPED_TRACE (juce::String (c.name) + (captions ? " (captions)" : ""));
            // The extra half pixel keeps a cap's edge pixels from failing through rounding alone.
            const auto socket = socketOf (c, L::socketRim + 0.5f);
            const auto pixels = facePixels (c);
            // Must stop the test here, since pixels.front() is read next.
            ASSERT_FALSE (pixels.empty());
            // Every pixel that takes a click lies in the socket, and the cap
            // fills it: no socket rim shows wider than the rim.
            juce::Rectangle<int> faceBounds (pixels.front(), pixels.front());
            int outside = 0;
            for (const auto& p : pixels)
            {
                outside += socket.contains ((float) p.x + 0.5f, (float) p.y + 0.5f) ? 0 : 1;
                // The box starts with no size at the first pixel, and uniting it with 1 by 1
                // squares makes its width a count of pixel columns.
                faceBounds = faceBounds.getUnion ({ p.x, p.y, 1, 1 });
            }
            EXPECT_EQ (outside, 0);
            const auto& face = L::faces()[(size_t) c.face];
            const auto at = L::pictureOnPanel (c);
            // Soft or rounded edges may fall below the click alpha, so the cap may come out
            // somewhat smaller than its face: a face 20 pixels wide on the panel needs at least
            // 17.
            EXPECT_GE ((float) faceBounds.getWidth(), face.w * at.scale * 0.85f);
            EXPECT_GE ((float) faceBounds.getHeight(), face.h * at.scale * 0.8f);

            // The panel has a socket there: its rim (inside the socket, outside
            // the cap) is darker than the panel just around it.
            const auto rim = socketOf (c, L::socketRim), cap = socketOf (c, 0.5f), around = socketOf (c, L::socketRim + 3.0f);
            float rimSum = 0, aroundSum = 0;
            int rimCount = 0, aroundCount = 0;
            const auto b = around.getBounds().getSmallestIntegerContainer();
            for (int y = b.getY(); y < b.getBottom(); ++y)
                for (int x = b.getX(); x < b.getRight(); ++x)
                {
                    const float px = (float) x + 0.5f, py = (float) y + 0.5f;
                    if (! sockets.inside (x, y) || ! around.contains (px, py))
                        continue;
                    if (rim.contains (px, py) && ! cap.contains (px, py))
                    {
                        rimSum += shade (x, y);
                        // Only the background is sampled, so this is the shade painted for the
                        // socket and not that of the control on top.
                        ++rimCount;
                    }
                    else if (! rim.contains (px, py) && sockets.at (x, y) == 0)
                    {
                        // Pixels in a neighbour's socket were left out above; being dark
                        // themselves, they would pull this mean down and hide a good rim.
                        aroundSum += shade (x, y);
                        ++aroundCount;
                    }
                }
            ASSERT_GT (rimCount, 0);
            // Where neighbours or the panel's edge leave 10 pixels or fewer, the mean says too
            // little and the comparison is skipped.
            if (aroundCount > 10)
            {
                // The rim must be more than 6 of 255 levels darker on average, so mere noise in
                // the panel does not pass for a socket.
                EXPECT_LT (rimSum / (float) rimCount, aroundSum / (float) aroundCount - 6.0f);
            }
        }
    }
}

TEST_F (PanelArtwork, NoTwoControlsOfTheMainPanelOverlap)
{
    for (const bool captions : { false, true })
    {
        SCOPED_TRACE (captions ? "captions" : "normal");
        // Keeps pointers into the control table, so controls() has to refer to a lasting table and
        // not to a temporary.
        std::vector<const L::Control*> shown;
        for (const auto& c : L::controls())
            if (shownOn (c, captions))
                shown.push_back (&c);

        // Caps: no pixel takes a click for two controls, nor lies under a
        // text, a screen or the touch area of another.
        PanelGrid<int> owner;
        // Cells hold an index into shown, where 0 is a real control, so free cells need -1 in
        // place of the grid's default 0.
        std::fill (owner.cells.begin(), owner.cells.end(), -1);
        // As a set it names each pair once, however many pixels the two share.
        std::set<std::string> overlaps;
        auto claim = [&] (int index, int x, int y) {
            if (! owner.inside (x, y))
                return;
            auto& cell = owner.at (x, y);
            if (cell >= 0 && cell != index)
                overlaps.insert (std::string (shown[(size_t) cell]->name) + " / " + shown[(size_t) index]->name);
            // The latest claimant takes the cell over. If three controls meet on one pixel, the
            // first is reported with the second and the second with the third.
            cell = index;
        };
        for (size_t i = 0; i < shown.size(); ++i)
        {
            const auto& c = *shown[i];
            // Pictures claim only the pixels that take a click, so the transparent corners of two
            // round controls may overlap; the other kinds claim their whole box.
            if (c.kind == L::Kind::picture)
                for (const auto& p : facePixels (c))
                    claim ((int) i, p.x, p.y);
            else
            {
                const auto box = L::onPanel (c);
                for (int y = box.y; y < box.bottom(); ++y)
                    for (int x = box.x; x < box.right(); ++x)
                        claim ((int) i, x, y);
            }
        }
        // Sockets: no two of them run into each other.
        PanelGrid<int> socketOwner;
        // A second grid compares sockets with sockets only; a socket always surrounds its own cap
        // and would collide with it in the first grid.
        std::fill (socketOwner.cells.begin(), socketOwner.cells.end(), -1);
        for (size_t i = 0; i < shown.size(); ++i)
        {
            if (shown[i]->kind != L::Kind::picture)
                continue;
            const auto socket = socketOf (*shown[i], L::socketRim);
            const auto b = socket.getBounds().getSmallestIntegerContainer();
            for (int y = b.getY(); y < b.getBottom(); ++y)
                for (int x = b.getX(); x < b.getRight(); ++x)
                    if (socketOwner.inside (x, y) && socket.contains ((float) x + 0.5f, (float) y + 0.5f))
                    {
                        auto& cell = socketOwner.at (x, y);
                        // No test for the control's own index is needed, because each socket
                        // visits a pixel once.
                        if (cell >= 0)
                            overlaps.insert (std::string ("sockets ") + shown[(size_t) cell]->name + " / " + shown[i]->name);
                        cell = (int) i;
                    }
        }
        // Reported after all claims and without stopping, so one run lists every clash on both
        // panels.
        for (const auto& o : overlaps)
            ADD_FAILURE() << o;
    }
}

TEST_F (PanelArtwork, TextTheViewsWriteOnThePanelReadsOnItsField)
{
    for (const bool captions : { false, true })
    {
        const auto& background = storePicture (captions ? 2 : 1);
        for (const auto& c : L::controls())
        {
            if ((c.kind != L::Kind::text && c.kind != L::Kind::screen) || ! shownOn (c, captions))
                continue;
            SCOPED_TRACE (juce::String (c.name) + (captions ? " (captions)" : ""));
            // The field's colour: the mean of the panel inside the text's box.
            const auto box = L::onPanel (c);
            // Leaves the edge of the box out of the mean: 2 pixels on each side for boxes taller
            // than 12, else 1, so a box 10 high still gives 8 rows.
            const int inset = box.h > 12 ? 2 : 1;
            double r = 0, g = 0, b = 0;
            int count = 0;
            for (int y = box.y + inset; y < box.bottom() - inset; ++y)
                for (int x = box.x + inset; x < box.right() - inset; ++x)
                {
                    const auto p = background.getPixelAt (x - L::backgroundX, y - L::backgroundY);
                    r += p.getRed(), g += p.getGreen(), b += p.getBlue();
                    ++count;
                }
            // Guards the divisions below against a box that the inset leaves empty.
            ASSERT_GT (count, 0);
            const juce::Colour field ((juce::uint8) (r / count), (juce::uint8) (g / count), (juce::uint8) (b / count));
            // Both inks are checked against the same field; a value of 0 stands for no ink and is
            // skipped.
            for (const auto ink : { c.ink, c.inkOn })
                if (ink != 0)
                {
                    // A translucent ink is blended with the field first, since the contrast
                    // depends on the colour that ends up on screen. 4.5 is the ratio WCAG asks of
                    // normal-size text.
                    const auto text = field.overlaidWith (juce::Colour (ink));
                    EXPECT_GE (artwork::contrast (text, field), 4.5f) << juce::Colour (ink).toDisplayString (true) << " on "
                                                             << field.toDisplayString (false);
                }
        }
    }
}

namespace
{
/** Share of the pixels that take a click in either picture whose colour
    differs by more than a trace. */
float differingFace (const juce::Image& a, const juce::Image& b)
{
    // Pictures of different size count as wholly different, which also keeps the loop below inside
    // both.
    if (a.getBounds() != b.getBounds())
        return 1.0f;
    int face = 0, differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // Skipped only if the pixel is see-through in both pictures; a shape present in just
            // one of them still counts as face.
            if (p.getAlpha() < clickAlpha && q.getAlpha() < clickAlpha)
                continue;
            ++face;
            const int d = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                        + std::abs (p.getBlue() - q.getBlue());
            // The limit applies to the sum of the three channels: a shift of 10 in each gives 30
            // and does not count, 31 does.
            differing += d > 30 ? 1 : 0;
        }
    // Two pictures without any face give 0, which fails each least share in the tables below.
    return face == 0 ? 0.0f : (float) differing / (float) face;
}

/** Mean hue of the brightest quarter of a face. */
float litHue (const juce::Image& image)
{
    // Takes nearly opaque pixels with a saturation above 0.4, because the hue of a grey or a
    // blended edge says little.
    std::vector<juce::Colour> lit;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= 250 && image.getPixelAt (x, y).getSaturation() > 0.4f)
                lit.push_back (image.getPixelAt (x, y));
    // Hue is an angle, so it is averaged as unit vectors: hues of 350 and 10 degrees give 0, where
    // a plain mean would give 180.
    double sx = 0, sy = 0;
    for (const auto& c : lit)
    {
        sx += std::cos ((double) c.getHue() * juce::MathConstants<double>::twoPi);
        sy += std::sin ((double) c.getHue() * juce::MathConstants<double>::twoPi);
    }
    // The result lies between -180 and 180 degrees, and it is 0 if no pixel qualified.
    return (float) (std::atan2 (sy, sx) / juce::MathConstants<double>::twoPi * 360.0);
}
} // namespace

TEST_F (PanelArtwork, StatesThatMeanDifferentThingsLookDifferent)
{
    // (picture, picture, least share of the face that differs)
    struct Pair { const char* what; int a, b; float least; };
    // Each share is a minimum for that pair: states that differ by a small mark ask for 0.1, while
    // a step being set asks for 0.4.
    const Pair storePairs[] = {
        { "step empty / playing", 21, 18, 0.1f }, { "step empty / past the end", 21, 24, 0.3f },
        { "step empty / under the mouse", 21, 25, 0.1f }, { "step empty / set", 21, 20, 0.4f },
        { "step set / accented", 20, 22, 0.3f }, { "step set / set and playing", 20, 23, 0.1f },
        { "step playing / set and playing", 18, 23, 0.4f },
        { "pad normal / over", 30, 29, 0.2f }, { "pad normal / down", 30, 28, 0.2f }, { "pad normal / on", 30, 27, 0.4f },
        { "pad on / on and down", 27, 31, 0.1f },
        { "play normal / on", 232, 229, 0.3f }, { "play normal / over", 232, 231, 0.1f },
        { "record normal / on", 237, 234, 0.3f }, { "pattern 1 rest / on", 116, 114, 0.3f },
        { "pattern 1 rest / down", 116, 115, 0.2f }, { "bank A rest / on", 161, 159, 0.3f },
        { "encoder first / last frame", -26, -26, 0.05f },
    };
    for (const auto& p : storePairs)
    {
        SCOPED_TRACE (p.what);
        // -26 is a marker and not a store id: both ends of this pair come from one strip, so it is
        // handled apart from the lookup by id.
        if (p.a == -26)
        {
            const auto& strip = storePicture (26);
            // Frames are 47 by 47, so frame 64, the last of the 65, starts at y = 64 * 47 = 3008.
            EXPECT_GE (differingFace (strip.getClippedImage ({ 0, 0, 47, 47 }), strip.getClippedImage ({ 0, 64 * 47, 47, 47 })), p.least);
            continue;
        }
        EXPECT_GE (differingFace (storePicture (p.a), storePicture (p.b)), p.least);
    }
    // The accent has a hue of its own, not a shade of the lit steps'.
    const float hueGap = std::abs (std::remainder (litHue (storePicture (22)) - litHue (storePicture (20)), 360.0f));
    // The remainder brings the difference into -180..180 before the sign is dropped: hues of 170
    // and -170 are 340 apart as numbers but only 20 on the colour circle.
    EXPECT_GT (hueGap, 25.0f);

    using P = EmbeddedPicture;
    struct EmbeddedPair { const char* what; P a, b; float least; };
    // Mute and solo are compared with each other as well as on against off, since both buttons
    // must be told apart in either state; when off, a share of 0.05 is enough.
    const EmbeddedPair embeddedPairs[] = {
        { "mute off / solo off", P::muteA, P::soloC, 0.05f }, { "mute off / on", P::muteA, P::muteB, 0.4f },
        { "solo off / on", P::soloC, P::soloD, 0.4f }, { "mute on / solo on", P::muteB, P::soloD, 0.3f },
        { "instr ring / selected", P::wheelModeInstrumentNormal, P::wheelModeInstrumentSelected, 0.4f },
        { "kit ring / selected", P::wheelModeKitNormal, P::wheelModeKitSelected, 0.4f },
    };
    for (const auto& p : embeddedPairs)
    {
        SCOPED_TRACE (p.what);
        EXPECT_GE (differingFace (embeddedPicture (p.a), embeddedPicture (p.b)), p.least);
    }
}
