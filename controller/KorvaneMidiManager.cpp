#include "controller/KorvaneMidiManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

KorvaneMidiManager::KorvaneMidiManager() = default;
KorvaneMidiManager::~KorvaneMidiManager() = default;

bool KorvaneMidiManager::loadMapping (const juce::File& file)
{
    mUnreadableFileSeen = false;
    if (! file.existsAsFile())
        return false;
    auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName (kRootTag))
    {
        mUnreadableFileSeen = true;
        return false;
    }
    mMapping = std::move (xml);
    return true;
}

bool KorvaneMidiManager::saveMapping (const juce::File& file)
{
    if (mUnreadableFileSeen && file.existsAsFile())
        return false;
    if (mMapping == nullptr)
        mMapping = std::make_unique<juce::XmlElement> (kRootTag);
    if (! file.getParentDirectory().createDirectory())
        return false;
    return mMapping->writeTo (file);
}

} // namespace KORVANE_TAVIK_LOWBREL
