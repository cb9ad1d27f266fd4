#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;

/** Base of the main panel's sections. The name a section gives is not kept
    (its component name stays empty); whatever children are left when it
    goes, such as the captions its widgets put in it, go with it. Message
    thread. */
class QMXSection : public juce::Component
{
public:
    explicit QMXSection (const juce::String& /*name*/) {}
    ~QMXSection() override { deleteAllChildren(); }

    /** Reads the section's engine parameters again, after a load. */
    virtual void refreshFromEngine() = 0;

    /** The kit preset the panel last handed down (not owned; null until then). */
    void setKitPreset (KorvanePreset* preset) noexcept { mKitPreset = preset; }
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

private:
    KorvanePreset* mKitPreset = nullptr;

    JUCE_DECLARE_NON_COPYABLE (QMXSection)
};

} // namespace KORVANE_TAVIK_LOWBREL
