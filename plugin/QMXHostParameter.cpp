#include "plugin/QMXHostParameter.h"

#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterHandler.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXHostParameter::QMXHostParameter (QMXAudioProcessor& owner, int id)
    : mProcessor (owner), mId (id)
{
}

float QMXHostParameter::getValue() const
{
    return mProcessor.getParameter (mId);
}

void QMXHostParameter::setValue (float newValue)
{
    mProcessor.setParameter (mId, newValue);
}

float QMXHostParameter::getDefaultValue() const
{
    return QMXParameterHandler::defaultValue (mId, 1);
}

juce::String QMXHostParameter::getName (int maximumStringLength) const
{
    return mProcessor.getParameterName (mId).substring (0, maximumStringLength);
}

juce::String QMXHostParameter::getText (float value, int maximumStringLength) const
{
    return mProcessor.getParameterDisplayText (mId, value).substring (0, maximumStringLength);
}

float QMXHostParameter::getValueForText (const juce::String& text) const
{
    return juce::jlimit (0.0f, 1.0f, text.getFloatValue());
}

} // namespace KORVANE_TAVIK_LOWBREL
