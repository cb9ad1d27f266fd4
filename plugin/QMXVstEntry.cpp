// The exported VST entry. The framework's entry is compiled under another
// name; this one wraps its dispatcher so that a host reading the pins sees
// the processor's channel names ("1".."34" out, "1".."2" in). The framework
// names a pin after its bus and speaker ("Aux 3 L") and offers no hook.

#include "gui/editor/QMXGuiFactory.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <atomic>
#include <cstdio>

extern "C" AEffect* juceVSTPluginMain (audioMasterCallback audioMaster);

namespace
{
// The pin flags of VST 2.4. The fst headers leave their values unknown (0),
// so the framework answers no flags and a host would see 34 unpaired mono
// pins instead of 17 stereo pairs.
constexpr int kPinIsActive = 1 << 0;
constexpr int kPinIsStereo = 1 << 1;
constexpr int kPinUseSpeaker = 1 << 2;

// The framework's dispatcher: one function for every instance.
std::atomic<AEffectDispatcherProc> sFrameworkDispatcher { nullptr };

t_fstPtrInt dispatch (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr, float opt)
{
    const AEffectDispatcherProc framework = sFrameworkDispatcher.load (std::memory_order_acquire);
    if ((opcode != effGetInputProperties && opcode != effGetOutputProperties) || ptr == nullptr)
        return framework (effect, opcode, index, value, ptr, opt);

    // The framework writes nine bytes into the eight-byte short label, so it
    // answers into a record of the SDK's full size (128 bytes); the host's
    // record gets its arrangement, our flags and our names.
    union
    {
        VstPinProperties pin;
        char sdkRecord[128];
    } answer {};
    if (framework (effect, opcode, index, value, &answer.pin, opt) == 0)
        return 0;
    auto& pin = *static_cast<VstPinProperties*> (ptr);
    // Every bus of ours is a stereo pair.
    pin.flags = kPinIsActive | kPinIsStereo | kPinUseSpeaker;
    pin.arrangementType = answer.pin.arrangementType;
    // As KorvaneAudioFilter::getInputChannelName and getOutputChannelName.
    std::snprintf (pin.label, sizeof (pin.label), "%d", index + 1);
    std::snprintf (pin.shortLabel, sizeof (pin.shortLabel), "%d", index + 1);
    return 1;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    // Every processor of this plug-in gets its editor from the GUI.
    KORVANE_TAVIK_LOWBREL::registerQMXGui();
    AEffect* effect = juceVSTPluginMain (audioMaster);
    if (effect != nullptr)
    {
        sFrameworkDispatcher.store (effect->dispatcher, std::memory_order_release);
        effect->dispatcher = dispatch;
    }
    return effect;
}
