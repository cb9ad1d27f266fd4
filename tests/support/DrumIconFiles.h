#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{

/** The default drum icons an installation keeps in its settings' resources
    (a 32 x 32 orange square for every type folder, in both sizes' names): without them every
    drum tile shown raises the missing-pictures alert, a modal window no
    test answers. */
inline bool installDefaultDrumIcons (const juce::File& settings)
{
    static const unsigned char png[] = {
        0x89,0x50,0x4e,0x47,0x0d,0x0a,0x1a,0x0a,0x00,0x00,0x00,0x0d,0x49,0x48,0x44,0x52,0x00,0x00,0x00,0x20,0x00,0x00,
        0x00,0x20,0x08,0x06,0x00,0x00,0x00,0x73,0x7a,0x7a,0xf4,0x00,0x00,0x00,0x2e,0x49,0x44,0x41,0x54,0x78,0xda,0xed,
        0xce,0x21,0x01,0x00,0x00,0x08,0x03,0xb0,0x47,0x21,0x2a,0xcd,0x4f,0x0c,0xcc,0xc4,0xfc,0xd2,0x9d,0x7e,0x8a,0x80,
        0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0xc0,0x77,0xe0,0x00,0x42,0x83,0x78,0x97,0x55,
        0x50,0x38,0xc5,0x00,0x00,0x00,0x00,0x49,0x45,0x4e,0x44,0xae,0x42,0x60,0x82
    };
    const auto folder = settings.getChildFile ("Resources").getChildFile ("Icons").getChildFile ("default");
    if (! folder.createDirectory())
        return false;
    // The large form too (the edit view's icon): any valid picture will do.
    for (const char* type : { "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "PERC", "FX" })
        for (const char* suffix : { "_32x32.png", "_224x125.png" })
            if (! folder.getChildFile (juce::String (type) + suffix).replaceWithData (png, sizeof (png)))
                return false;
    return true;
}

/** The drum icons and the picture of a project without its own, which the
    library page shows (without it the page raises the missing-resources
    alert: a modal window no test answers). */
inline bool installDefaultPictures (const juce::File& settings)
{
    if (! installDefaultDrumIcons (settings))
        return false;
    const auto project = settings.getChildFile ("Resources").getChildFile ("Project");
    const auto icon = settings.getChildFile ("Resources/Icons/default/BD_224x125.png");
    return project.createDirectory() && icon.copyFileTo (project.getChildFile ("DefaultProject.png"));
}

} // namespace test_support
