#include "hosts/rtas/JucePlugInGroup.h"

#include "hosts/rtas/JucePlugInProcess.h"

#include <juce_events/juce_events.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kProductName = "Tavik";
constexpr uint32_t kVersion = 0x10500;  // the VST build's
constexpr int32_t kGroupGestalt = 14;

bool gFrameworkGuiRunning = false;
} // namespace

void startFrameworkGui()
{
    if (gFrameworkGuiRunning)
        return;
    gFrameworkGuiRunning = true;
    // The message manager's thread is the calling one: the host thread that
    // creates the first instance.
    juce::initialiseJuce_GUI();
}

void shutDownFrameworkGui()
{
    if (! gFrameworkGuiRunning)
        return;
    gFrameworkGuiRunning = false;
    juce::shutdownJuce_GUI();
}

bool isFrameworkGuiRunning() noexcept
{
    return gFrameworkGuiRunning;
}

juce::String JucePlugInGroup::composePlugInNames()
{
    const juce::String name (kProductName);
    return name + "\n" + name.substring (0, 4);
}

JucePlugInGroup::JucePlugInGroup()
{
    DefineManufacturerNamesAndID ("Korvane\nkorv\n", QMX_RTAS_FOURCC ('K', 'o', 'r', 'v'));
    DefinePlugInNamesAndVersion (composePlugInNames().toRawUTF8(), kVersion);
    AddGestalt (kGroupGestalt);
}

JucePlugInGroup::~JucePlugInGroup()
{
    shutDownFrameworkGui();
}

void JucePlugInGroup::initialiseGroup()
{
    CEffectGroupMIDI::initialiseGroup();
}

void JucePlugInGroup::registerEffectTypes()
{
    auto type = std::make_unique<CEffectTypeRTAS> (QMX_RTAS_FOURCC ('j', 'c', 'a', 'a'),
                                                   QMX_RTAS_FOURCC ('Q', 'v', 'T', 'w'), 0x800);
    type->DefineTypeNames (composePlugInNames().toRawUTF8());
    type->DefineSampleRateSupport (6);
    type->AddGestalt (29);
    // Stereo in and main out; the 32 further outputs are the auxiliary stems.
    type->DefineStemFormats (QmxRtasStemStereo, 2, QmxRtasStemStereo, 2);
    type->AddGestalt (8);
    type->AddGestalt (48);
    type->AddGestalt (41);
    type->DefineProcessCreator (&makeProcess);
    AddEffectType (type.release());
}

void JucePlugInGroup::idle (int32_t milliseconds)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        mm->runDispatchLoopUntil (juce::jmax (0, static_cast<int> (milliseconds)));
}

bool JucePlugInGroup::probe (int32_t what, int32_t, double& value)
{
    switch (what)
    {
        case QmxRtasProbeLiveProcesses: value = JucePlugInProcess::liveCount(); return true;
        case QmxRtasProbeFrameworkRunning:
            value = isFrameworkGuiRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr ? 1.0 : 0.0;
            return true;
        default: return false;
    }
}

CEffectProcess* makeProcess()
{
    // On Linux the framework finds its module by itself: the handle the
    // library entry recorded is kept by the kit (rtasModuleHandle).
    startFrameworkGui();
    auto* process = new (std::nothrow) JucePlugInProcess();
    if (process == nullptr)
        return nullptr;
    if (! process->hasProcessor())
    {
        // The processor failed to initialise: no later step can run without it.
        delete process;
        return nullptr;
    }
    return process;
}

} // namespace KORVANE_TAVIK_LOWBREL

CEffectGroup* makePlugInGroup()
{
    return new (std::nothrow) KORVANE_TAVIK_LOWBREL::JucePlugInGroup();
}
