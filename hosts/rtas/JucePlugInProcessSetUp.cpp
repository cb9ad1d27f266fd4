// The process's set-up: its controls, MIDI nodes, auxiliary stems and
// transport reader, and the processor's preparation after the first block.

#include "hosts/rtas/JucePlugInProcess.h"

#include "hosts/rtas/RtasControlValues.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/KorvaneAudioFilter.h"

#include <cstdio>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kProductAndEdition = "Tavik Lowbrel";
// Tied to kOutputs: the main pair plus 16 stereo stems make 2 + 16 * 2 = 34 channels, so a change
// to one needs the matching change to the other.
constexpr int kAuxStems = 16;
constexpr int32_t kMidiInputLead = 8192;
constexpr int32_t kMidiOutputCapacity = 8192;
constexpr int32_t kNodeNameLength = 63;
constexpr int32_t kCouldNotCreate = -7053;

// The buffer needs room for maxLength + 1 bytes. The limit applies to characters first and then to
// bytes, because one character can take several: four "é" with a limit of 4 are 8 bytes, of which
// 4 are copied. A null buffer or a negative limit writes nothing.
void copyLimited (const juce::String& text, char* to, int32_t maxLength)
{
    if (to == nullptr || maxLength < 0)
        return;
    // 8-bit text, at most maxLength characters, then a terminating zero.
    const juce::String limited = text.substring (0, maxLength);
    const char* bytes = limited.toRawUTF8();
    const auto n = std::min (std::strlen (bytes), static_cast<std::size_t> (maxLength));
    std::memcpy (to, bytes, n);
    to[n] = 0;
}
} // namespace

/** The host control of one processor parameter. */
class JucePlugInProcess::JucePluginControl : public CPluginControl
{
public:
    JucePluginControl (KorvaneAudioFilter& processor, int index) : mProcessor (processor), mIndex (index)
    {
        SetValue (toControlValue (processor.getParameter (index)));
    }

    uint32_t GetID() const override { return static_cast<uint32_t> (mIndex + 1); }
    // The low end of the host range, -2147483648, whatever the parameter; the processor's own
    // default is not consulted.
    int32_t GetDefaultValue() const override { return toControlValue (0.0f); }
    void SetDefaultValue (int32_t) override {}
    uint32_t GetNumSteps() const override { return 0xFFFFFFFFu; }
    // Takes the text as a plain number on the 0..1 scale, not as display text: "0.5" comes to -0.5
    // before rounding and so to 0, "50" clamps to the top, and null or text without a number gives
    // the lowest value.
    int32_t GetValueFromText (const char* text) const override
    {
        return toControlValue (text != nullptr ? juce::String (juce::CharPointer_UTF8 (text)).getFloatValue() : 0.0f);
    }
    bool IsValueValid (int32_t) const override { return true; }
    void GetNameOfLength (char* name, int32_t maxLength, int32_t) const override
    {
        copyLimited (mProcessor.getParameterName (mIndex), name, maxLength);
    }
    int32_t GetDisplayStyle() const override { return 0; }
    int32_t GetDisplayPrecision() const override { return 0; }
    int32_t GetDisplayScale() const override { return 1; }
    void GetValueString (char* text, int32_t maxLength, int32_t) const override
    {
        // Always the text of the parameter's current value.
        copyLimited (mProcessor.getParameterText (mIndex), text, maxLength);
    }
    bool IsAutomatable() const override { return mProcessor.isParameterAutomatable (mIndex); }

private:
    KorvaneAudioFilter& mProcessor;
    int mIndex;
};

void JucePlugInProcess::initialiseEffect()
{
    if (mProcessor == nullptr)
        throw CDAEError (QmxRtasErrNoProcess);
    auto& processor = *mProcessor;

    // Only the channel counts are set anew; rate and block size stay the processor's own until
    // handleAsyncUpdate brings the host's.
    processor.setPlayConfigDetails (kInputs, kOutputs, processor.getSampleRate(), processor.getBlockSize());

    auto* bypass = new (rtasControlSlot) CPluginControl_OnOff (
        QMX_RTAS_FOURCC ('b', 'y', 'p', 'a'), "Master Bypass\nMastrByp\nMByp\nByp", false);
    if (bypass == nullptr)
        throw CDAEError (kCouldNotCreate);
    // The bypass goes in ahead of the parameter controls, which follow in parameter order:
    // parameter i is added i + 1 places after it.
    DefineMasterBypassControlIndex (AddControl (bypass));

    for (int i = 0; i < processor.getNumParameters(); ++i)
    {
        auto* control = new (rtasControlSlot) JucePluginControl (processor, i);
        if (control == nullptr)
            throw CDAEError (kCouldNotCreate);
        AddControl (control);
    }

    // When registration fails, both node pointers stay null and the set-up carries on with the
    // stems.
    if (RegisterDirectMidiClient() == 0)
    {
        unsigned char nodeName[kNodeNameLength + 2] {};
        GetNodeName (nodeName, kNodeNameLength);
        if (const auto* host = rtasHostLibraries(); host != nullptr && host->pascalToCString != nullptr)
            host->pascalToCString (host->context, nodeName);
        else
        {
            // Without the host's conversion, the same in place.
            const auto length = nodeName[0];
            // Source and target overlap, hence memmove: 3 'A' 'B' 'C' becomes 'A' 'B' 'C' 'C', and
            // the zero then replaces the last byte.
            std::memmove (nodeName, nodeName + 1, length);
            nodeName[length] = 0;
        }
        const auto* name = reinterpret_cast<const char*> (nodeName);
        mMidiInputNode = std::make_unique<CEffectMIDIOtherBufferedNode> (
            GetMidiClient(), name, mMidiPacketBuffer.data(), kMidiPackets, kMidiInputLead);
        mMidiInputNode->Initialize();
        mMidiOutputNode = std::make_unique<CEffectMIDIRTASBufferedOutputNode> (GetMidiClient(), name, kMidiOutputCapacity);
        (void) mMidiOutputNode->Initialize();  // its result does not stop the set-up
    }

    for (int k = 1; k <= kAuxStems; ++k)
    {
        char name[64];
        std::snprintf (name, sizeof (name), "%s Aux %i", kProductAndEdition, k);
        // First channels run from 3 (k = 1) to 33 (k = 16), counted from 1 after the main pair;
        // the last stem covers 33 and 34.
        auto* stem = new (rtasStemSlot) CAOSInfo (2 * k + 1, QmxRtasStemStereo, name);
        if (stem == nullptr)
            throw CDAEError (kCouldNotCreate);
        const int channels = stem->channelCount();
        AppendAuxOutputStem (stem);
        AddAuxOutputChannels (channels);
    }

    mTransportReader = std::make_unique<CDirectMidiTransport> (GetMidiClient());

    processor.setPlayHead (this);
    processor.removeListener (this);  // never added twice
    processor.addListener (this);

    processor.setParameter (ParamHostKind, static_cast<float> (HostKindRtas));
}

void JucePlugInProcess::handleAsyncUpdate()
{
    if (mProcessor == nullptr)
        return;
    // Read once, so the rate compared, prepared and stored is one value even if the host changes
    // it meanwhile.
    const int32_t rate = GetSampleRate();
    if (mPrepared.load() && rate == mPreparedRate.load())
        return;
    if (mPrepared.load())
    {
        // The host's rate changed: blocks pass through until the processor
        // is ready at the new one. Taking the lock once lets a block that is
        // already inside the processor finish first.
        mPrepared.store (false);
        {
            // The flag must fall before this lock is taken; the other way round, a block could
            // still enter between the two.
            const juce::ScopedLock inFlight (mProcessor->getCallbackLock());
        }
        mProcessor->releaseResources();
    }
    if (mChannelTable == nullptr)
        mChannelTable = std::make_unique<float*[]> (kOutputs);  // value-initialised: all null
    const int blockSize = GetHardwareBufferSize();
    mProcessor->setPlayConfigDetails (kInputs, kOutputs, static_cast<double> (rate), blockSize);
    mProcessor->prepareToPlay (static_cast<double> (rate), blockSize);
    mPreparedRate.store (rate);
    // Raised last: an audio thread that sees true also sees the channel table, the stored rate and
    // the finished preparation.
    mPrepared.store (true);
}

} // namespace KORVANE_TAVIK_LOWBREL
