// The drum pictures of a kit: where a pad's picture comes from (its own
// name, the kit's folder, the large picture, the defaults), that a preset's
// names never reach outside the icons folder and are never written back,
// the one alert of a kit without pictures; the icons' looks, drags, drops,
// double clicks, preview stop and MIDI light; the drum button's large
// picture and its sound-designer menu. Against a processor's editor, its
// library and MIDI manager.

#include "gui/browser/DrumSetIcon.h"

#include "FactoryContent.h"

#include "gui/support/BrowserRig.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;
using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;

namespace
{
// Nearly every picture has a colour of its own, so the centre pixel of a loaded image tells which
// file it came from. outsideColour marks the files that must not show up at all.
const juce::Colour mineColour (10, 200, 10), rockBdColour (200, 10, 10), rockFxLargeColour (10, 10, 200),
    alphaSdColour (200, 200, 10), mineLargeColour (20, 150, 20), defaultBdColour (100, 100, 100), defaultSdColour (120, 120, 120),
    defaultBdLargeColour (160, 160, 160), outsideColour (250, 0, 250);


// Two levels above the icons folder, where a name that starts with two ".." steps arrives. The
// secret folder written below lies at the same level.
juce::File outsideFolder (const juce::File& icons) { return icons.getParentDirectory().getParentDirectory().getChildFile ("outside"); }

/** Kits whose tracks name their pictures in every way a preset can, and the
    pictures some of those names find. */
void writeKitsAndPictures (const juce::File& library, const juce::File& icons)
{
    const auto outside = outsideFolder (icons);
    // A picture's file is its name plus a size suffix: _32x32.png for the small one, _224x125.png
    // for the large one. The names kept in a preset leave the suffix out.
    writePicture (icons.getChildFile ("Mine/Snare_32x32.png"), 32, 32, mineColour);
    writePicture (icons.getChildFile ("Mine/Snare_224x125.png"), 224, 125, mineLargeColour);
    writePicture (icons.getChildFile ("Rock/BD_32x32.png"), 32, 32, rockBdColour);
    // Rock has FX in large only, which makes a request for the small one fall back to it.
    writePicture (icons.getChildFile ("Rock/FX_224x125.png"), 224, 125, rockFxLargeColour);
    writePicture (icons.getChildFile ("Alpha/SD_32x32.png"), 32, 32, alphaSdColour);
    // The gaps in the defaults matter as much as the files: SD has no large picture, and there is
    // none for CH or FX. Adding one here changes what several cases below find.
    writePicture (icons.getChildFile ("default/BD_32x32.png"), 32, 32, defaultBdColour);
    writePicture (icons.getChildFile ("default/SD_32x32.png"), 32, 32, defaultSdColour);
    writePicture (icons.getChildFile ("default/BD_224x125.png"), 224, 125, defaultBdLargeColour);
    // What crafted names aim at: beside the icons folder, and anywhere.
    for (const char* name : { "x_32x32.png", "x_224x125.png", "CH_224x125.png" })
        writePicture (icons.getParentDirectory().getParentDirectory().getChildFile ("secret").getChildFile (name), 32,
                      32, outsideColour);
    // Written in both sizes, so a refused name cannot pass just because its file is missing. Here
    // the colour counts and not the size, so the large one is 32 square too.
    writePicture (outside.getChildFile ("evil_32x32.png"), 32, 32, outsideColour);
    writePicture (outside.getChildFile ("evil_224x125.png"), 32, 32, outsideColour);

    // A full path without the size suffix, the form in which a track names its picture.
    const auto absolute = outside.getChildFile ("evil").getFullPathName();
    // Track 5 has no name on purpose, for the cases that go on to the kit's folder. Track 6 first
    // enters a folder that exists: Mine and ".." lead back to the icons folder, two more ".." lead
    // above its parent, and secret\x is then a real picture. Looking at the start of the name is
    // therefore not enough to refuse it.
    writeProjectFile (library, "rock", "Rock Kit", { { "Kit", "Rock" } },
                      { { 0, "Drum_icon", "Mine\\Snare" },
                        { 1, "Drum_icon", "default" },
                        { 2, "Drum_icon", "..\\..\\secret\\x" },
                        { 3, "Drum_icon", absolute },
                        { 4, "Drum_icon", "Mine/Snare" },
                        { 6, "Drum_icon", "Mine\\..\\..\\..\\secret\\x" } },
                      "");
    // Names a picture on track 0 alone, so the same kit serves both for the defaults (track 5) and
    // for its own name.
    writeProjectFile (library, "lwb", "Edition", { { "Kit", "Rock" } }, { { 0, "Drum_icon", "Mine\\Snare" } }, "LWB");
    // What a bundle could bring into the library: names that climb out.
    writeProjectFile (library, "crafted", "Crafted", { { "Kit", "..\\..\\secret" } },
                      { { 7, "Drum_icon", "..\\..\\secret\\x" }, { 8, "Drum_icon", absolute } }, "LWB");
    // Its "Kit" leads to the Rock folder, which does hold a BD picture. Getting the default BD
    // instead shows that the edition decides.
    writeProjectFile (library, "kxf", "Other Edition", { { "Kit", "Rock" } }, {}, "KXF");
    // Has no "Kit" attribute, so its own name has to lead to the Alpha folder.
    writeProjectFile (library, "alpha", "Alpha", {}, {}, "");
}

// The least that can hold a tooltip, standing in for an icon where loadDrumIconImage is called
// directly.
struct TipTarget : juce::SettableTooltipClient
{
};

/** A kit read from its file, as a view holds the kit it shows (kits of
    other editions never enter this library). */
std::unique_ptr<QMXPreset> readKit (const juce::File& library, const juce::String& name)
{
    // Static because the preset is given its address and is returned to the caller, so the owner
    // has to outlive this call.
    static KORVANE_TAVIK_LOWBREL::testing::MultiValuedOwner owner;
    auto preset = std::make_unique<QMXPreset> (&owner, library.getChildFile ("User").getChildFile (name).getChildFile (name + ".dat"),
                                               "QMXProject");
    preset->reloadHeader();
    return preset;
}

// For a 32 by 32 picture this is pixel (16, 16), for a 224 by 125 one (112, 62).
juce::Colour centreOf (const juce::Image& image) { return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2); }

// Compares red, green and blue but not alpha, so a half faded picture still matches its colour and
// the tests check the alpha apart. The tolerance takes up the rounding of blending and of
// premultiplied pixels.
bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** What the owners hear. */
struct DropLog : QMXDrumsDroppedListener
{
    // Each call becomes one line of text in the order it came, so a single comparison checks the
    // calls, their arguments and their sequence.
    std::vector<std::string> calls;
    void drumDropped (int target, int source, int operation) override
    {
        // Target pad first, then source pad, then operation: "drumDropped 7 3 2" is a copy of pad
        // 3 onto pad 7.
        calls.push_back ("drumDropped " + std::to_string (target) + " " + std::to_string (source) + " "
                         + std::to_string (operation));
    }
    void kitDropped() override { calls.push_back ("kitDropped"); }
    void dragStarted (bool isDrum) override { calls.push_back (isDrum ? "dragStarted drum" : "dragStarted kit"); }
    void drumDragEntered (bool entered, int pad) override
    {
        calls.push_back ("drumDragEntered " + std::to_string (entered) + " " + std::to_string (pad));
    }
    void kitDoubleClicked() override { calls.push_back ("kitDoubleClicked"); }
    void drumDoubleClicked (int pad) override { calls.push_back ("drumDoubleClicked " + std::to_string (pad)); }
};

/** A kit row: a DragAndDropContainer holding icons. */
struct KitRow : juce::Component, juce::DragAndDropContainer
{
};
} // namespace

TEST (DrumIcons, PicturesComeFromTheirNameTheKitTheLargePictureOrTheDefaultsAndNeverFromOutside)
{
    BrowserRig rig (writeKitsAndPictures);
    // In this mode the tooltip becomes the full path of the picture found, so the cases can check
    // the file itself besides its colour.
    rig.setSoundDesignerMode (true);
    const auto icons = rig.iconsFolder();
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    const auto alpha = readKit (rig.libraryFolder(), "Alpha");
    const auto kxf = readKit (rig.libraryFolder(), "Other Edition");
    auto* lwb = rig.project ("lwb");
    auto* crafted = rig.project ("crafted");
    ASSERT_TRUE (lwb != nullptr && crafted != nullptr) << "this edition's kits are in the library";
    struct Case
    {
        // One request to loadDrumIconImage and the file it must end at. The colour is compared
        // only where a file is expected.
        const char* what;
        const QMXPreset* preset;
        int track, drumType;
        bool small;
        const char* file;   // relative to the icons folder; null: none
        juce::Colour colour;
    };
    // Types 1, 2 and 15 look for BD, SD and FX. The refused names of the Rock kit end at the
    // default BD. The crafted kit is asked for type 3, which has no default, so its refused names
    // must give no image although the files they aim at exist. The lwb case with type 3 shows the
    // reverse order of that edition: the default is missing, so the track's own name is used, and
    // its large picture comes back for a small request.
    const Case cases[] = {
        { "its own name", rock.get(), 0, 2, true, "Mine/Snare_32x32.png", mineColour },
        { "its own name with slashes", rock.get(), 4, 2, true, "Mine/Snare_32x32.png", mineColour },
        { "\"default\" reads as no name: the kit's folder", rock.get(), 1, 1, true, "Rock/BD_32x32.png", rockBdColour },
        { "drum type 0 reads as BD", rock.get(), 5, 0, true, "Rock/BD_32x32.png", rockBdColour },
        { "a missing small picture: the large one", rock.get(), 5, 15, true, "Rock/FX_224x125.png", rockFxLargeColour },
        { "types above 17 read as the last (FX)", rock.get(), 5, 40, true, "Rock/FX_224x125.png", rockFxLargeColour },
        { "negative types read as the first (BD)", rock.get(), 5, -3, true, "Rock/BD_32x32.png", rockBdColour },
        { "nothing of the kit: the default", rock.get(), 5, 2, true, "default/SD_32x32.png", defaultSdColour },
        { "a large picture", rock.get(), 5, 1, false, "default/BD_224x125.png", defaultBdLargeColour },
        { "a name that climbs out is refused", rock.get(), 2, 1, true, "default/BD_32x32.png", defaultBdColour },
        { "a name that climbs out from inside", rock.get(), 6, 1, true, "default/BD_32x32.png", defaultBdColour },
        { "an absolute name is refused", rock.get(), 3, 1, true, "default/BD_32x32.png", defaultBdColour },
        { "without \"Kit\": the preset's name", alpha.get(), 5, 2, true, "Alpha/SD_32x32.png", alphaSdColour },
        { "KXF shows the defaults", kxf.get(), 5, 1, true, "default/BD_32x32.png", defaultBdColour },
        { "so does this edition", lwb, 5, 1, true, "default/BD_32x32.png", defaultBdColour },
        { "its own name where a default is missing", lwb, 0, 3, true, "Mine/Snare_224x125.png", mineLargeColour },
        { "a library kit's name that climbs out", crafted, 7, 3, true, nullptr, {} },
        { "a library kit's absolute name", crafted, 8, 3, true, nullptr, {} },
        { "a library kit's \"Kit\" that climbs out", crafted, 9, 3, true, nullptr, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both are copies, not references, so they still hold the old values if the load changes
        // the preset.
        const auto before = c.preset->getAttributes();
        const auto trackBefore = *c.preset->getInstrumentAttributes (c.track);
        TipTarget tip;
        const auto image = loadDrumIconImage (&rig.gui(), c.drumType, c.track, c.preset, c.small, &tip);
        if (c.file == nullptr)
        {
            // The streamed colour is worked out only on failure, when there is an image and its
            // colour tells which file it came from.
            EXPECT_FALSE (image.isValid()) << centreOf (image).toDisplayString (false);
            EXPECT_EQ (tip.getTooltip(), "");
        }
        else
        {
            ASSERT_TRUE (image.isValid());
            EXPECT_TRUE (sameColour (centreOf (image), c.colour)) << centreOf (image).toDisplayString (false);
            EXPECT_EQ (tip.getTooltip(), icons.getChildFile (c.file).getFullPathName());
        }
        // Showing a kit stores nothing in it.
        EXPECT_EQ (c.preset->getAttributes(), before);
        EXPECT_EQ (*c.preset->getInstrumentAttributes (c.track), trackBefore);
        EXPECT_FALSE (c.preset->isModified());
    }
    // Outside sound-designer mode the tooltip keeps its text.
    rig.setSoundDesignerMode (false);
    TipTarget tip;
    tip.setTooltip ("Bass Drum");
    // Track 5 with type 1 finds Rock/BD, so the picture does load, and the unchanged tooltip is
    // due to the mode alone.
    EXPECT_TRUE (loadDrumIconImage (&rig.gui(), 1, 5, rock.get(), true, &tip).isValid());
    EXPECT_EQ (tip.getTooltip(), "Bass Drum");
    // The missing pictures of the refused names, all asked for while one
    // message was handled: one alert.
    EXPECT_TRUE (rig.dialogs.alerts.empty());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (rig.dialogs.alerts.size(), 1u);
}

TEST (DrumIcons, TheFactoryResourcesHoldBothDefaultPicturesOfEveryDrumType)
{
    BrowserRig rig ([] (const juce::File& library, const juce::File& icons) {
        // Takes the parent of the icons folder, since the icons are written into their own folder
        // below it.
        ASSERT_TRUE (factory::writeDefaultDrumIcons (icons.getParentDirectory()).wasOk());
        writeProjectFile (library, "plain", "Plain");
    });
    auto* kit = rig.project ("plain");
    ASSERT_NE (kit, nullptr);
    // The loop includes kLastDrumType. The plain kit names no picture and has no folder of its
    // own, so each request must end at a default.
    for (int type = 0; type <= DrumIcons::kLastDrumType; ++type)
        for (const bool small : { true, false })
        {
            const auto image = loadDrumIconImage (&rig.gui(), type, 0, kit, small, nullptr);
            ASSERT_TRUE (image.isValid()) << type;
            // Checking the size matters because a missing small picture can be replaced by the
            // large one, which would still be a valid image.
            EXPECT_EQ (image.getBounds(), small ? juce::Rectangle<int> (32, 32) : juce::Rectangle<int> (224, 125));
            EXPECT_EQ (centreOf (image).getAlpha(), 255);
        }
    // The alert for missing pictures is posted, so the loop has to run before its absence means
    // something.
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (rig.dialogs.alerts.empty());
    // One small and one large file for each folder name, and nothing more in there.
    EXPECT_EQ (rig.iconsFolder().getChildFile ("default").findChildFiles (juce::File::findFiles, false).size(),
               factory::drumIconFolders().size() * 2);
}

TEST (DrumIcons, PictureNamesAreJoinedInsideTheIconsFolderOrRefused)
{
    // Nothing has to exist at this path, as the results are compared as path text.
    const juce::File folder ("/settings/Resources/Icons");
    struct Case
    {
        const char* name;
        const char* file;   // empty: refused
    };
    // Both kinds of slash separate folders, and a doubled one counts once. Kit\..\..\x is refused
    // because one ".." undoes Kit and the second leaves the icons folder. The names with a leading
    // slash, a drive or a "~" are refused as they do not start from the icons folder; JUCE reads a
    // leading "~" as a home folder.
    const Case cases[] = {
        { "Kit\\BD", "/settings/Resources/Icons/Kit/BD_32x32.png" },
        { "Kit/Sub\\BD", "/settings/Resources/Icons/Kit/Sub/BD_32x32.png" },
        { "Kit\\\\BD", "/settings/Resources/Icons/Kit/BD_32x32.png" },
        { "", "" },
        { "..\\x", "" },
        { "Kit\\..\\..\\x", "" },
        { "/etc/x", "" },
        { "\\\\server\\share\\x", "" },
        { "C:\\Icons\\x", "" },
        { "~root\\x", "" },
        { "\\", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = DrumIcons::pictureFile (folder, c.name, "_32x32.png");
        // A refused name gives an empty File, whose full path is the empty text of the table.
        EXPECT_EQ (file.getFullPathName(), juce::String (c.file));
    }
    // The way back from pictureFile: the size suffix goes and the slashes become backslashes,
    // which is the form stored as "Drum_icon". A file outside the folder gives an empty name.
    EXPECT_EQ (DrumIcons::relativeNameOf (folder, folder.getChildFile ("Mine/Sub/Snare_32x32.png")), "Mine\\Sub\\Snare");
    EXPECT_EQ (DrumIcons::relativeNameOf (folder, juce::File ("/settings/Resources/Other/Snare_32x32.png")), "");
}

TEST (DrumIcons, AKitWithoutPicturesGivesOneAlertPerShowingAndKeepsWhatTheIconsShowed)
{
    BrowserRig rig ([] (const juce::File& library, const juce::File& icons) {
        writePicture (icons.getChildFile ("default/BD_32x32.png"), 32, 32, defaultBdColour);
        writeProjectFile (library, "bare", "Bare", { { "Kit", "Bare" } }, {}, "");
    });
    const auto bare = readKit (rig.libraryFolder(), "Bare");
    auto* preset = bare.get();
    std::vector<std::unique_ptr<DrumSetIcon>> icons;
    for (int pad = 0; pad < 16; ++pad)
    {
        icons.push_back (std::make_unique<DrumSetIcon> (&rig.gui(), pad, "Pad", 1, 1, nullptr, 0.0f, false));
        // The preset goes in before the icon is chosen, since the search for the picture needs the
        // kit.
        icons.back()->setPreset (preset);
        icons.back()->setSmallIcon (1, 1.0f);
        ASSERT_TRUE (icons.back()->getNormalImage().isValid());
    }
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (rig.dialogs.alerts.empty());

    // The default goes: each showing of the kit is one alert, after the
    // icons have asked, and each icon keeps its picture.
    rig.iconsFolder().getChildFile ("default/BD_32x32.png").deleteFile();
    for (int showing = 1; showing <= 2; ++showing)
    {
        // Type 9 has no picture in the kit or among the defaults, so all sixteen icons fail within
        // the same pass.
        for (auto& icon : icons)
            icon->setSmallIcon (9, 1.0f);
        EXPECT_EQ (rig.dialogs.alerts.size(), size_t (showing - 1)) << "no alert inside the refresh";
        ASSERT_TRUE (flushMessageLoop());
        // The second showing asks for the same missing pictures again and still adds an alert, so
        // requests are gathered only until the message loop runs and are not remembered after
        // that.
        ASSERT_EQ (rig.dialogs.alerts.size(), size_t (showing));
        EXPECT_EQ (rig.dialogs.alerts.back().title, "Error");
        EXPECT_EQ (rig.dialogs.alerts.back().message, "Can not find ressource files, please reinstall the application");
        // A failed load leaves the image as it was: type 9 was asked for, but the BD picture of
        // the first showing stays.
        for (auto& icon : icons)
            EXPECT_TRUE (sameColour (centreOf (icon->getNormalImage()), defaultBdColour));
    }
}

TEST (DrumIcons, SmallIconsAreThirtyTwoSquareGrowUnderTheMouseAndShowTheirStates)
{
    BrowserRig rig (writeKitsAndPictures);
    juce::Component row;
    row.setSize (200, 60);
    DrumSetIcon icon (&rig.gui(), 0, "Snare", 1, 2, nullptr, 0.0f, false);
    row.addAndMakeVisible (icon);
    icon.setTopLeftPosition (10, 10);
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    icon.setPreset (rock.get());
    // The second argument is the opacity of the normal look: 0.5 * 255 is about 128, the alpha
    // expected below.
    icon.setSmallIcon (2, 0.5f);
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (10, 10, 32, 32));
    EXPECT_EQ (icon.getTooltip(), "Snare");

    // Normal: the picture at the given opacity.
    auto normal = centreOf (paintedImage (icon));
    EXPECT_NEAR (normal.getAlpha(), 128, 3);
    EXPECT_TRUE (sameColour (normal, mineColour));

    // Called through juce::Component, where mouseEnter is public.
    static_cast<juce::Component&> (icon).mouseEnter (mouseOn (icon, { 16.0f, 16.0f }, {}));
    // One pixel more on each side: the origin goes from 10 to 9 and the size from 32 to 34, so the
    // centre stays in place.
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (9, 9, 34, 34));
    // Under the mouse: opaque, with an orange tint at 0.2.
    const auto over = centreOf (paintedImage (icon));
    EXPECT_EQ (over.getAlpha(), 255);
    // Orange at 0.2 over (10, 200, 10) gives red 10 + 0.2 * 245 = 59, green 200 - 0.2 * 35 = 193
    // and blue 8.
    EXPECT_TRUE (sameColour (over, mineColour.interpolatedWith (juce::Colour (255, 165, 0), 0.2f), 4))
        << over.toDisplayString (false);
    static_cast<juce::Component&> (icon).mouseExit (mouseOn (icon, { 40.0f, 40.0f }, {}));
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (10, 10, 32, 32));

    // Lit: the pressed look, white at 0.4 over the picture.
    icon.setLit (true);
    const auto lit = centreOf (paintedImage (icon));
    // White at 0.4 lifts (10, 200, 10) to about (108, 222, 108).
    EXPECT_TRUE (sameColour (lit, mineColour.interpolatedWith (juce::Colours::white, 0.4f), 4))
        << lit.toDisplayString (false);
    icon.setLit (false);
    EXPECT_NEAR (centreOf (paintedImage (icon)).getAlpha(), 128, 3);
}

TEST (DrumIcons, DropTargetsTakeTheirOwnKindAndReportDropsOfDrumIcons)
{
    BrowserRig rig (writeKitsAndPictures);
    DropLog log;
    // The drum type decides what a target stands for: 0 is the whole kit, the 4 here makes it a
    // drum. The pad index 7 is what it reports as the target.
    DrumSetIconDropTarget drum (&rig.gui(), 7, "Pad 8", 1, 4, &log, false);
    DrumSetIconDropTarget kit (&rig.gui(), 0, "Kit", 1, 0, &log, false);
    DrumSetIcon source (&rig.gui(), 3, "Pad 4", 1, 2, nullptr, 0.0f, false);
    DrumSetIcon kitSource (&rig.gui(), 0, "Kit", 1, 0, nullptr, 0.0f, false);
    juce::Label stranger;

    struct Case
    {
        DrumSetIconDropTarget* target;
        const char* description;
        bool interested;
    };
    // The source is the same drum icon in every case, even where the kit target accepts, so the
    // description alone decides the interest. The text "1" is what a plain draggable button of
    // kind 1 carries.
    for (const auto& c : { Case { &drum, "QMX_DRUMS", true }, Case { &drum, "QMX_KIT", false },
                           Case { &kit, "QMX_KIT", true }, Case { &kit, "QMX_DRUMS", false },
                           Case { &drum, "QMX_PRESET", false }, Case { &drum, "1", false } })
        EXPECT_EQ (c.target->isInterestedInDragSource ({ c.description, &source, {} }), c.interested)
            << c.target->getName() << " " << c.description;

    // A drum over a drum: lit orange until it leaves or drops.
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    drum.setPreset (rock.get());
    drum.setSmallIcon (1, 1.0f);
    drum.itemDragEnter ({ "QMX_DRUMS", &source, {} });
    EXPECT_TRUE (drum.isDragOver());
    const auto lit = centreOf (paintedImage (drum));
    // Orange (255, 153, 0) at 0.4 over (200, 10, 10) gives about (222, 67, 6).
    EXPECT_TRUE (sameColour (lit, rockBdColour.interpolatedWith (juce::Colour (255, 153, 0), 0.4f), 4))
        << lit.toDisplayString (false);
    drum.itemDragExit ({ "QMX_DRUMS", &source, {} });
    EXPECT_FALSE (drum.isDragOver());
    EXPECT_TRUE (sameColour (centreOf (paintedImage (drum)), rockBdColour));

    // The operation is the dragged icon's, from its last drag event.
    source.mouseDown (mouseOn (source, { 5.0f, 5.0f }, leftButtonDown));
    // Ctrl during the drag makes operation 3, the last number of the drop reported below.
    source.mouseDrag (mouseOn (source, { 20.0f, 5.0f }, ctrlLeftButtonDown));
    EXPECT_EQ (source.getDragOperation(), 3);
    drum.itemDragEnter ({ "QMX_DRUMS", &source, {} });
    drum.itemDropped ({ "QMX_DRUMS", &source, {} });
    EXPECT_FALSE (drum.isDragOver());
    kit.itemDragEnter ({ "QMX_KIT", &kitSource, {} });
    kit.itemDropped ({ "QMX_KIT", &kitSource, {} });
    // A source that is no drum icon reports nothing, and clears the light.
    drum.itemDragEnter ({ "QMX_DRUMS", &stranger, {} });
    drum.itemDropped ({ "QMX_DRUMS", &stranger, {} });
    EXPECT_FALSE (drum.isDragOver());
    // Entering a drum target is reported but leaving it is not, and entering the kit target
    // reports nothing. The last entry is the stranger coming in; its drop adds none.
    EXPECT_EQ (log.calls, (std::vector<std::string> { "drumDragEntered 1 7", "drumDragEntered 1 7", "drumDropped 7 3 3",
                                                      "kitDropped", "drumDragEntered 1 7" }));
}

TEST (DrumIcons, DoubleClicksOfPlainIconsAndReleasesReachTheirOwners)
{
    BrowserRig rig (writeKitsAndPictures);
    DropLog log;
    GuiMessageLog messages;
    rig.gui().addGuiMessageListener (21, &messages);
    DrumSetIcon drum (&rig.gui(), 5, "Pad 6", 1, 3, &log, 0.0f, false);
    DrumSetIcon kit (&rig.gui(), 0, "Kit", 1, 0, &log, 0.0f, false);
    DrumSetIconDropTarget target (&rig.gui(), 9, "Pad 10", 1, 3, &log, false);
    // The casts give the list one element type, as its entries are of two different classes.
    for (juce::Component* icon : { (juce::Component*) &drum, (juce::Component*) &kit, (juce::Component*) &target })
    {
        icon->setSize (32, 32);
        icon->mouseDoubleClick (mouseOn (*icon, { 5.0f, 5.0f }, leftButtonDown, 2));
    }
    // The drop target was double clicked too and has the same listener, yet it reports nothing.
    EXPECT_EQ (log.calls, (std::vector<std::string> { "drumDoubleClicked 5", "kitDoubleClicked" }));

    // Release: the pad's preview stops, at once, only where the owner asked.
    drum.mouseDown (mouseOn (drum, { 5.0f, 5.0f }, leftButtonDown));
    drum.mouseUp (mouseOn (drum, { 5.0f, 5.0f }, {}));
    EXPECT_TRUE (messages.messages.empty());
    // Off unless asked for: the release of the plain icon just before sent no message.
    target.setReleasePreview (true);
    target.mouseDown (mouseOn (target, { 5.0f, 5.0f }, leftButtonDown));
    target.mouseUp (mouseOn (target, { 5.0f, 5.0f }, {}));
    // Compared without running the message loop, so the message must have been sent directly and
    // not posted. It goes out under id 21 with the pad index 9 as its single int.
    EXPECT_EQ (messages.messages, (std::vector<std::pair<int, std::vector<int>>> { { 21, { 9 } } }));
    EXPECT_FALSE (target.isDragging());
    rig.gui().removeGuiMessageListener (21, &messages);
}

// A pad's note is 60 plus its index: pad 4 answers to 64, pad 2 to 62 and pad 6 to 66. The last
// constructor argument decides whether the component listens to the MIDI manager.
TEST (DrumIcons, ThePadsMidiNoteLightsItsIconAndTheButtonFollowsItsPad)
{
    BrowserRig rig (writeKitsAndPictures);
    auto* midi = rig.gui().getMidiManager();
    ASSERT_NE (midi, nullptr);
    auto note = [&] (int number, bool on) {
        midi->handleMidiMessage (on ? juce::MidiMessage::noteOn (1, number, 0.8f) : juce::MidiMessage::noteOff (1, number));
    };
    // Held by a pointer so that it can be destroyed while the manager lives on.
    auto icon = std::make_unique<DrumSetIconDropTarget> (&rig.gui(), 4, "Pad 5", 1, 2, nullptr, true);
    DrumSetIcon unregistered (&rig.gui(), 4, "Pad 5", 1, 2, nullptr, 0.0f, false);
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    DrumSetButton button (&rig.gui(), 2, "Drum", 1, rock.get(), true, 0.1f, true);

    note (64, true);
    EXPECT_TRUE (icon->getToggleState());
    EXPECT_FALSE (unregistered.getToggleState());
    EXPECT_FALSE (button.getToggleState());
    note (64, false);
    EXPECT_FALSE (icon->getToggleState());

    note (62, true);
    EXPECT_TRUE (button.getToggleState());
    note (62, false);
    // The listening has to move along with the index: the old note 62 must stop working and 66
    // must start.
    button.setPadIndex (6);
    note (62, true);
    EXPECT_FALSE (button.getToggleState()) << "the old pad's note";
    note (66, true);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (button.getPadIndex(), 6);

    // A gone icon is no longer told.
    icon.reset();
    // No check follows, as the calls themselves are the test: a manager that still held the icon
    // would call into a destroyed object.
    note (64, true);
    note (64, false);
}

TEST (DrumIcons, TheDrumButtonSizesItselfToTheLargePictureAndMinusOneFreezesIt)
{
    BrowserRig rig (writeKitsAndPictures);
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    DrumSetButton button (&rig.gui(), 5, "Drum", 1, rock.get(), true, 0.1f, false);
    // Rock has no large BD, so the default comes up, and the button takes over its size of 224 by
    // 125.
    button.setLargeIcon (1, 1.0f);
    EXPECT_EQ (button.getWidth(), 224);
    EXPECT_EQ (button.getHeight(), 125);
    EXPECT_TRUE (sameColour (centreOf (paintedImage (button)), defaultBdLargeColour));
    // Half faded in, as the edit view's animation starts it.
    button.setLargeIcon (15, 0.3f);
    const auto faded = centreOf (paintedImage (button));
    // The wider tolerance belongs to the low alpha. With premultiplied pixels at alpha 77, one
    // step of a stored channel is about 255 / 77 = 3.3 steps of the colour read back.
    EXPECT_TRUE (sameColour (faded, rockFxLargeColour, 6)) << faded.toDisplayString (true);
    EXPECT_NEAR (faded.getAlpha(), 77, 3);

    // After -1 the button takes no further type: the next call asks for 15 and getDrumType still
    // gives -1.
    button.setLargeIcon (-1, 1.0f);
    EXPECT_EQ (button.getDrumType(), -1);
    button.setLargeIcon (15, 1.0f);
    EXPECT_EQ (button.getDrumType(), -1);
    // Pressed or lit: white at 0.4; the click happens on the press.
    button.setVisible (true);
    button.setTriggeredOnMouseDown (true);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.mouseDown (mouseOn (button, { 100.0f, 60.0f }, leftButtonDown));
    EXPECT_EQ (clicks, 1);
    button.mouseUp (mouseOn (button, { 100.0f, 60.0f }, {}));
    // Still one: with the click on the press, the release must not add a second.
    EXPECT_EQ (clicks, 1);
}

TEST (DrumIcons, TheDrumButtonsMenuOpensThePatchAndSetsOrUnsetsTheIconInSoundDesignerMode)
{
    BrowserRig rig (writeKitsAndPictures);
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    auto* preset = rock.get();
    GuiMessageLog messages;
    rig.gui().addGuiMessageListener (13, &messages);
    DrumSetButton button (&rig.gui(), 5, "Drum", 1, preset, true, 0.0f, false);
    button.setLargeIcon (1, 1.0f);

    // Outside sound-designer mode, and with the left button, no menu.
    button.mouseDown (mouseOn (button, { 10.0f, 10.0f }, rightButtonDown));
    button.mouseUp (mouseOn (button, { 10.0f, 10.0f }, {}));
    rig.setSoundDesignerMode (true);
    button.mouseDown (mouseOn (button, { 10.0f, 10.0f }, leftButtonDown));
    button.mouseUp (mouseOn (button, { 10.0f, 10.0f }, {}));
    EXPECT_TRUE (rig.dialogs.menus.empty());

    // This file exists, so the refusal below comes from where it lies and not from a missing
    // picture.
    const auto outside = outsideFolder (rig.iconsFolder()).getChildFile ("evil_32x32.png");
    const auto mine = rig.iconsFolder().getChildFile ("Mine/Snare_32x32.png");
    struct Case
    {
        const char* what;
        int item;
        juce::File chosen;
        juce::String attribute;   // the track's "Drum_icon" after it
        size_t alerts;
    };
    // The rows build on each other and must keep their order. The refused file leaves the
    // "Mine\Snare" of the row before it, and the alert it raises stays in the count of the rows
    // after it. Items 1 to 3 follow the order of the menu, 0 is a menu closed without a choice.
    const Case cases[] = {
        { "Edit Patch", 1, {}, "", 0 },
        { "Set Icon, dismissed", 2, {}, "", 0 },
        { "Set Icon inside the folder", 2, mine, "Mine\\Snare", 0 },
        { "Set Icon outside the folder is refused", 2, outside, "Mine\\Snare", 1 },
        { "Unset Icon", 3, {}, "", 1 },
        { "the menu dismissed", 0, {}, "", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The answer is queued before the press, because the menu is shown and answered inside
        // mouseDown.
        rig.dialogs.menuAnswers.push_back (c.item);
        // With no file queued, the chooser behaves as if it had been dismissed.
        if (c.chosen != juce::File())
            rig.dialogs.openAnswers.push_back (c.chosen);
        button.mouseDown (mouseOn (button, { 10.0f, 10.0f }, rightButtonDown));
        EXPECT_EQ (rig.dialogs.menus.back(), juce::StringArray ("Edit Patch", "Set Icon", "Unset Icon"));
        EXPECT_EQ (preset->getInstrumentAttribute (5, "Drum_icon"), c.attribute);
        EXPECT_EQ (rig.dialogs.alerts.size(), c.alerts);
        rig.dialogs.openAnswers.clear();
    }
    // Three choosers for the three "Set Icon" rows. The dismissed and the refused one were opened
    // as well.
    EXPECT_EQ (rig.dialogs.openTitles, juce::StringArray ("PleaseChoose icon file", "PleaseChoose icon file",
                                                          "PleaseChoose icon file"));
    EXPECT_TRUE (messages.messages.empty()) << "the patch editor is asked for later";
    ASSERT_TRUE (flushMessageLoop());
    // "Edit Patch" was chosen once, in the first row, and gives one message under id 13 with the
    // button's pad index 5.
    EXPECT_EQ (messages.messages, (std::vector<std::pair<int, std::vector<int>>> { { 13, { 5 } } }));
    rig.gui().removeGuiMessageListener (13, &messages);
}

TEST (DrumIcons, TheChosenIconShowsAtOnceAndUnsettingItBringsTheKitsPictureBack)
{
    BrowserRig rig (writeKitsAndPictures);
    rig.setSoundDesignerMode (true);
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    auto* preset = rock.get();
    // Exists in the large size only, the one the drum button shows.
    writePicture (rig.iconsFolder().getChildFile ("Mine/Kick_224x125.png"), 224, 125, mineColour);
    DrumSetButton button (&rig.gui(), 5, "Drum", 1, preset, true, 0.0f, false);
    button.setLargeIcon (1, 1.0f);
    EXPECT_TRUE (sameColour (centreOf (paintedImage (button)), defaultBdLargeColour));
    // One answer for each of the two presses below: 2 sets the icon, 3 unsets it.
    rig.dialogs.menuAnswers = { 2, 3 };
    rig.dialogs.openAnswers.push_back (rig.iconsFolder().getChildFile ("Mine/Kick_224x125.png"));
    button.mouseDown (mouseOn (button, { 10.0f, 10.0f }, rightButtonDown));
    EXPECT_EQ (preset->getInstrumentAttribute (5, "Drum_icon"), "Mine\\Kick");
    // Painted without running the message loop in between, so the new picture must already be
    // loaded when the menu call returns.
    EXPECT_TRUE (sameColour (centreOf (paintedImage (button)), mineColour));
    button.mouseDown (mouseOn (button, { 10.0f, 10.0f }, rightButtonDown));
    // With the name gone the search starts again from the kit, and as Rock has no large BD it ends
    // at the default.
    EXPECT_TRUE (sameColour (centreOf (paintedImage (button)), defaultBdLargeColour));
}

// ---------------------------------------------------------------- through the X server

namespace
{
// Runs the message loop for a fixed time, as what happens on the X server has no event here to
// wait for.
void settle (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

// The same drops as in the tests above, but through real pointer moves, so JUCE itself starts the
// drag, asks the target for its interest and delivers the drop.
TEST (DrumIconsOnScreen, DraggingADrumOntoAnotherPadReportsCopyOrSwapAndAKitIsRefusedByDrums)
{
    BrowserRig rig (writeKitsAndPictures);
    DropLog log;
    KitRow row;
    row.setBounds (100, 100, 300, 80);
    const auto rock = readKit (rig.libraryFolder(), "Rock Kit");
    DrumSetIcon source (&rig.gui(), 3, "Pad 4", 1, 2, &log, 0.0f, false);
    DrumSetIconDropTarget target (&rig.gui(), 7, "Pad 8", 1, 1, &log, false);
    DrumSetIcon kit (&rig.gui(), 0, "Kit", 1, 0, &log, 0.0f, false);
    for (auto* icon : { (DrumSetIcon*) &source, (DrumSetIcon*) &target, &kit })
    {
        row.addAndMakeVisible (*icon);
        icon->setPreset (rock.get());
        icon->setSmallIcon (icon->getDrumType(), 1.0f);
    }
    // An icon without a picture might have no size to be hit by the pointer, and the drags below
    // would then fail for the wrong reason.
    ASSERT_EQ (target.getWidth(), 32) << "the target shows a picture";
    source.setTopLeftPosition (20, 20);
    target.setTopLeftPosition (150, 20);
    // The three icons cover 20 to 52, 150 to 182 and 240 to 272 across the row, so a drag from the
    // kit to the target passes over no other icon.
    kit.setTopLeftPosition (240, 20);
    row.addToDesktop (0);
    row.setVisible (true);
    // The window has to be up before its screen positions are used and the pointer is moved over
    // it.
    settle (400);
    auto centre = [] (juce::Component& c) { return c.getScreenBounds().getCentre(); };

    // The last argument holds Ctrl during the drag, which turns operation 2 into 3 in the second
    // call.
    dragOnScreen (centre (source), centre (target), false);
    dragOnScreen (centre (source), centre (target), true);
    dragOnScreen (centre (kit), centre (target), false);
    // The kit's drag does start, but the drum target is not interested in it, so neither an entry
    // nor a drop follows.
    EXPECT_EQ (log.calls, (std::vector<std::string> { "dragStarted drum", "drumDragEntered 1 7", "drumDropped 7 3 2",
                                                      "dragStarted drum", "drumDragEntered 1 7", "drumDropped 7 3 3",
                                                      "dragStarted kit" }));
    EXPECT_FALSE (target.isDragOver());
    EXPECT_FALSE (row.isDragAndDropActive());
    row.removeFromDesktop();
}

TEST (DrumIcons, AFadeInOfAMissingLargePictureIsToldOnce)
{
    BrowserRig rig ([] (const juce::File& library, const juce::File&) {
        writeProjectFile (library, "bare", "Bare", { { "Kit", "Bare" } }, {}, "");
    });
    const auto bare = readKit (rig.libraryFolder(), "Bare");
    DrumSetButton button (&rig.gui(), 2, "Drum", 1, bare.get(), true, 0.1f, false);
    // The edit view's animation: one step a tick, each its own message.
    for (float alpha = 0.3f; alpha <= 1.0f; alpha += 0.1f)
    {
        // Every step is flushed as a message of its own, so gathering the failures of one message
        // would still give an alert per step. A single alert means that the button remembers which
        // picture it has already reported.
        button.setLargeIcon (4, alpha);
        ASSERT_TRUE (flushMessageLoop());
    }
    EXPECT_EQ (rig.dialogs.alerts.size(), 1u);
    // Another drum is another picture.
    button.setLargeIcon (5, 1.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (rig.dialogs.alerts.size(), 2u);
    // Once it is there, it shows.
    writePicture (rig.iconsFolder().getChildFile ("default/HT_224x125.png"), 224, 125, defaultBdLargeColour);
    button.setPadIndex (3);
    button.setLargeIcon (5, 1.0f);
    // The width is that of the large picture, which shows that the earlier failure does not keep
    // the button from finding it now.
    EXPECT_EQ (button.getWidth(), 224);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (rig.dialogs.alerts.size(), 2u);
}
