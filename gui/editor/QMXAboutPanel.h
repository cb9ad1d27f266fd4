#pragma once

#include "gui/toolkit/KWPanel.h"

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** The overlay with the product, its version, build and source revision,
    the controller's firmware while this instance owns the controller, the
    build date and the credits, over its picture (resource 17) centred in
    its bounds. Starts hidden; a click on it hides it. Message thread. */
class QMXAboutPanel : public KWPanel
{
public:
    static constexpr int kPictureId = 17;

    explicit QMXAboutPanel (KWGuiInterface* gui);

    /** "Tavik Lowbrel 1.0 Build <n> (rev: <r>) 64 bit", the controller's
        version line while 3215 is 1, then the build date line. */
    juce::String getProductText() const;
    static juce::String getFirstCredits();
    static juce::String getSecondCredits();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

private:
    KWGuiInterface* mGui;
    juce::Image mPicture;
};

} // namespace KORVANE_TAVIK_LOWBREL
