#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The product's look-and-feels, process-wide, made by the first living
    processor and deleted by the last. Their drawing arrives with the
    toolkit's widgets. Message thread. */
class QMXLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static QMXLookAndFeel* createInstance();
    static QMXLookAndFeel* getInstance() noexcept;
    static void deleteInstance();
};

class QMXMixerLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static QMXMixerLookAndFeel* createInstance();
    static QMXMixerLookAndFeel* getInstance() noexcept;
    static void deleteInstance();
};

class QMXDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static QMXDialogLookAndFeel* createInstance();
    static QMXDialogLookAndFeel* getInstance() noexcept;
    static void deleteInstance();
};

/** Process-wide helpers of the GUI (fonts and shared drawing state). */
class QMXGuiHelper
{
public:
    static QMXGuiHelper* createInstance();
    static QMXGuiHelper* getInstance() noexcept;
    static void deleteInstance();
};

} // namespace KORVANE_TAVIK_LOWBREL
