#include "gui/toolkit/KWPanel.h"

namespace KORVANE_TAVIK_LOWBREL
{

KWPanel::~KWPanel()
{
    // A release of the shared picture, not a delete: the cache and the
    // resource store keep theirs.
    mBackgroundImage = juce::Image();
}

void KWPanel::setBackgroundImage (const juce::Image* image, bool resizeToImage)
{
    mBackgroundImage = image != nullptr ? *image : juce::Image();
    if (resizeToImage && mBackgroundImage.isValid())
        setSize (mBackgroundImage.getWidth(), mBackgroundImage.getHeight());
}

void KWPanel::paint (juce::Graphics& g)
{
    if (! mBackgroundImage.isValid())
        return;
    g.drawImage (mBackgroundImage, 0, 0, getWidth(), getHeight(),
                 0, 0, mBackgroundImage.getWidth(), mBackgroundImage.getHeight(), false);
}

} // namespace KORVANE_TAVIK_LOWBREL
