#include "data/preset/KorvanePreset.h"

namespace KORVANE_TAVIK_LOWBREL
{

KorvanePreset::KorvanePreset (juce::String id, juce::String name, int version)
    : mId (std::move (id)), mName (std::move (name)), mVersion (version)
{
}

KorvanePreset::~KorvanePreset() = default;

juce::String KorvanePreset::getAttribute (const juce::String& name) const
{
    return mAttributes.getValue (name, {});
}

void KorvanePreset::setAttribute (const juce::String& name, const juce::String& value)
{
    mAttributes.set (name, value);
}

std::unique_ptr<KorvanePreset> KorvanePreset::clone() const
{
    return std::make_unique<KorvanePreset> (*this);
}

std::unique_ptr<KorvanePreset> QMXPreset::clone() const
{
    return std::make_unique<QMXPreset> (*this);
}

} // namespace KORVANE_TAVIK_LOWBREL
