#include "plugin/QMXControllerEditHost.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXAudioProcessorParameters.h"
#include "plugin/QMXParameterHandler.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The automatable track parameters: every host id, and the selected drum's six.
constexpr int kFirstSelectedDrumLane = 2539;
constexpr int kSelectedDrumLanes = 6;
constexpr int kLaneSlots = kHostParameterCount + kSelectedDrumLanes;
} // namespace

QMXControllerEditHost::QMXControllerEditHost (QMXAudioProcessor& processor)
    : mProcessor (processor), mLaneNames (std::make_unique<PublishedText[]> (kLaneSlots))
{
}

int QMXControllerEditHost::laneSlot (int id) noexcept
{
    if (! isAutomatableTrackParameter (id))
        return -1;
    if (id >= 0 && id < kHostParameterCount)
        return id;
    if (id >= kFirstSelectedDrumLane && id < kFirstSelectedDrumLane + kSelectedDrumLanes)
        return kHostParameterCount + id - kFirstSelectedDrumLane;
    return -1;
}

void QMXControllerEditHost::publishLaneNames()
{
    const auto* handler = mProcessor.getParameterHandler();
    if (handler == nullptr)
        return;
    for (int id = 0; id < kEngineParameterCount; ++id)
        if (const int slot = laneSlot (id); slot >= 0)
            mLaneNames[static_cast<size_t> (slot)].publish (handler->getParameterNameString (id));
}

float QMXControllerEditHost::editParameter (int id) { return mProcessor.getParameter (id); }

void QMXControllerEditHost::setEditParameter (int id, float value)
{
    mProcessor.setParameterWithFlags (id, value, true, true, true, false, false, false, false, true, false);
}

void QMXControllerEditHost::showEditText (const char* text, int length, bool touch)
{
    mProcessor.showControllerText (text, length, true, touch, false, false, 0, 0);
}

void QMXControllerEditHost::lightEditLed (int led) { mProcessor.setControllerLed (led, 1, true, false); }

uint32_t* QMXControllerEditHost::allocEditEvent (int bytes)
{
    auto* kernel = mProcessor.getKernel();
    return kernel != nullptr && bytes > 0 ? kernel->allocOutgoingMessage (static_cast<size_t> (bytes)) : nullptr;
}

int QMXControllerEditHost::patternLength (int bank, int pattern)
{
    const auto* patterns = mProcessor.projectData();
    return patterns != nullptr ? patterns->getPatternLength (bank, pattern) : 0;
}

// The pattern memory checks no range: a bank, pattern or length outside it
// is not written.
void QMXControllerEditHost::setPatternLength (int bank, int pattern, int steps)
{
    auto* patterns = mProcessor.projectData();
    if (patterns != nullptr && bank >= 0 && bank < 4 && pattern >= 0 && pattern < 16 && steps >= 1 && steps <= 64)
        patterns->setPatternLength (bank, pattern, steps);
}

// Audio thread: a copy of the name the message thread published.
int QMXControllerEditHost::copyParameterName (int id, char* out, int capacity)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    out[0] = 0;
    const int slot = laneSlot (id);
    return slot >= 0 ? mLaneNames[static_cast<size_t> (slot)].copy (out, capacity) : 0;
}

int QMXControllerEditHost::copyIdleText (char* out, int capacity)
{
    constexpr int kTuneMode = 3258;
    return (mProcessor.getParameter (kTuneMode) != 0.0f ? mTuneText : mDescription).copy (out, capacity);
}

void QMXControllerEditHost::publishIdleText (const juce::String& description, const juce::String& tuneText) noexcept
{
    mDescription.publish (description);
    mTuneText.publish (tuneText);
}

juce::String QMXControllerEditHost::projectDescription (const juce::String& name, const juce::String& kit)
{
    if (kit.isEmpty() || kit == name)
        return name;
    return name + "\nKit: " + kit;
}

// Every access is sequentially consistent: a reader that sees any character
// of a newer text also sees the writer's odd count, and gives up.
int QMXControllerEditHost::PublishedText::copy (char* out, int capacity) const noexcept
{
    if (out == nullptr || capacity <= 0)
        return 0;
    const int n = std::min (capacity - 1, kIdleBytes - 1);
    const uint32_t before = sequence.load();
    int length = 0;
    while (length < n && (out[length] = chars[static_cast<size_t> (length)].load()) != 0)
        ++length;
    if ((before & 1u) != 0 || sequence.load() != before)
        length = 0;
    out[length] = 0;
    return length;
}

void QMXControllerEditHost::PublishedText::publish (const juce::String& text) noexcept
{
    const auto utf8 = text.toRawUTF8();
    const size_t n = std::min (std::strlen (utf8), static_cast<size_t> (kIdleBytes - 1));
    sequence.fetch_add (1);
    for (size_t i = 0; i < static_cast<size_t> (kIdleBytes); ++i)
        chars[i].store (i < n ? utf8[i] : 0);
    sequence.fetch_add (1);
}

} // namespace KORVANE_TAVIK_LOWBREL
