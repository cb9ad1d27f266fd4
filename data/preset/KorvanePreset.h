#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** A preset of the library: id, name, version and attribute pairs, and the
    file it lives in. The container format arrives with the preset files. */
class KorvanePreset
{
public:
    KorvanePreset (juce::String id, juce::String name, int version = 1);
    virtual ~KorvanePreset();

    const juce::String& getId() const noexcept { return mId; }
    const juce::String& getName() const noexcept { return mName; }
    int getVersion() const noexcept { return mVersion; }

    /** Empty when absent. */
    juce::String getAttribute (const juce::String& name) const;
    void setAttribute (const juce::String& name, const juce::String& value);

    const juce::File& getFile() const noexcept { return mFile; }
    void setFile (const juce::File& file) { mFile = file; }

    virtual std::unique_ptr<KorvanePreset> clone() const;

private:
    juce::String mId;
    juce::String mName;
    int mVersion;
    juce::StringPairArray mAttributes;
    juce::File mFile;
};

/** The product's preset. */
class QMXPreset : public KorvanePreset
{
public:
    using KorvanePreset::KorvanePreset;
    std::unique_ptr<KorvanePreset> clone() const override;
};

} // namespace KORVANE_TAVIK_LOWBREL
