#pragma once

// Our stand-in for the RTAS plug-in library: the classes a shell derives
// from and the services it calls, with the host libraries reached through
// the table the host hands over when it opens the plug-in (RtasAbi.h).
// Everything here runs on the host thread that creates the processes,
// except what a class says runs on the audio thread.

#include "platform/rtas/RtasAbi.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

/** The kit's exception: a negative code the entry points return to the host. */
class CDAEError
{
public:
    explicit CDAEError (int32_t code) noexcept : mCode (code) {}
    int32_t code() const noexcept { return mCode; }

private:
    int32_t mCode;
};

/** The host libraries as the plug-in was opened with them; null before. */
const QmxRtasHostLibraries* rtasHostLibraries() noexcept;
/** The module handle the host opened the plug-in with. */
void* rtasModuleHandle() noexcept;

/** Allocation of the kit's objects that the host's failure switches can make
    fail: new (rtasControlSlot) T (...) yields null for the switched control. */
struct RtasFailableControl {};
struct RtasFailableStem {};
inline constexpr RtasFailableControl rtasControlSlot {};
inline constexpr RtasFailableStem rtasStemSlot {};

//==============================================================================
/** A host control. The kit keeps its value; a subclass answers the rest. */
class CPluginControl
{
public:
    virtual ~CPluginControl() = default;

    virtual uint32_t GetID() const = 0;
    virtual int32_t GetDefaultValue() const = 0;
    virtual void SetDefaultValue (int32_t value) = 0;
    virtual uint32_t GetNumSteps() const = 0;
    virtual int32_t GetValueFromText (const char* text) const = 0;
    virtual bool IsValueValid (int32_t value) const = 0;
    virtual void GetNameOfLength (char* name, int32_t maxLength, int32_t unused) const = 0;
    virtual int32_t GetDisplayStyle() const = 0;
    virtual int32_t GetDisplayPrecision() const = 0;
    virtual int32_t GetDisplayScale() const = 0;
    virtual void GetValueString (char* text, int32_t maxLength, int32_t unused) const = 0;
    virtual bool IsAutomatable() const = 0;

    /** The audio thread reads the bypass while the host thread sets it. */
    int32_t GetValue() const noexcept { return mValue.load (std::memory_order_relaxed); }
    void SetValue (int32_t value) noexcept { mValue.store (value, std::memory_order_relaxed); }

    /** Null when the host's failure switch names this creation. */
    static void* operator new (std::size_t size, RtasFailableControl) noexcept;
    static void operator delete (void* block, RtasFailableControl) noexcept;
    static void* operator new (std::size_t size) { return ::operator new (size); }
    static void operator delete (void* block) noexcept { ::operator delete (block); }

private:
    std::atomic<int32_t> mValue { 0 };
};

/** An on/off control: its id, its names joined by line feeds, its default. */
class CPluginControl_OnOff : public CPluginControl
{
public:
    CPluginControl_OnOff (uint32_t id, const char* names, bool defaultOn);

    uint32_t GetID() const override { return mId; }
    int32_t GetDefaultValue() const override { return mDefault; }
    void SetDefaultValue (int32_t value) override { mDefault = value != 0 ? 1 : 0; }
    uint32_t GetNumSteps() const override { return 2; }
    int32_t GetValueFromText (const char* text) const override;
    bool IsValueValid (int32_t value) const override { return value == 0 || value == 1; }
    void GetNameOfLength (char* name, int32_t maxLength, int32_t unused) const override;
    int32_t GetDisplayStyle() const override { return 0; }
    int32_t GetDisplayPrecision() const override { return 0; }
    int32_t GetDisplayScale() const override { return 1; }
    void GetValueString (char* text, int32_t maxLength, int32_t unused) const override;
    bool IsAutomatable() const override { return true; }

private:
    uint32_t mId;
    std::string mNames;
    int32_t mDefault;
};

//==============================================================================
/** One auxiliary output stem. */
class CAOSInfo
{
public:
    CAOSInfo (int32_t firstChannel, int32_t stemFormat, const char* name);

    int32_t firstChannel() const noexcept { return mFirstChannel; }
    int32_t stemFormat() const noexcept { return mStemFormat; }
    int32_t channelCount() const noexcept { return mStemFormat == QmxRtasStemStereo ? 2 : 1; }
    const std::string& name() const noexcept { return mName; }

    static void* operator new (std::size_t size, RtasFailableStem) noexcept;
    static void operator delete (void* block, RtasFailableStem) noexcept;
    static void* operator new (std::size_t size) { return ::operator new (size); }
    static void operator delete (void* block) noexcept { ::operator delete (block); }

private:
    int32_t mFirstChannel;
    int32_t mStemFormat;
    std::string mName;
};

//==============================================================================
/** A host MIDI input: each block fills the plug-in's packet buffer with what
    the host queued for it. Fill runs on the audio thread. */
class CEffectMIDIOtherBufferedNode
{
public:
    CEffectMIDIOtherBufferedNode (uint32_t client, const char* name, QmxRtasMidiPacket* buffer,
                                  int32_t capacity, int32_t lead);

    int32_t Initialize();
    /** Moves up to the buffer's capacity of queued packets into the buffer; the number moved. */
    int32_t FillBuffer (int64_t runningTime, int32_t sampleCount);
    /** The host's side: packets for the next block; the number taken. */
    int32_t Queue (const QmxRtasMidiPacket* packets, int32_t count);

    int32_t capacity() const noexcept { return mCapacity; }
    int32_t lead() const noexcept { return mLead; }
    /** The scheduling lead in frames; hosts whose MIDI interface is version 1 or older keep theirs. */
    void SetLead (int32_t lead, int32_t interfaceVersion) noexcept
    {
        if (interfaceVersion > 1)
            mLead = lead;
    }
    const std::string& name() const noexcept { return mName; }

private:
    uint32_t mClient;
    std::string mName;
    QmxRtasMidiPacket* mBuffer;
    int32_t mCapacity;
    int32_t mLead;
    std::vector<QmxRtasMidiPacket> mQueued;  // reserved to the capacity at creation
    int32_t mQueuedCount = 0;
};

/** A host MIDI output with a fixed capacity. Append runs on the audio thread. */
class CEffectMIDIRTASBufferedOutputNode
{
public:
    CEffectMIDIRTASBufferedOutputNode (uint32_t client, const char* name, int32_t capacity);

    int32_t Initialize();
    /** False when the node is full. */
    bool AppendPacket (const QmxRtasMidiPacket& packet) noexcept;
    /** The host's side: copies and empties what was appended. */
    int32_t Take (QmxRtasMidiPacket* packets, int32_t capacity);

    int32_t capacity() const noexcept { return mCapacity; }

private:
    uint32_t mClient;
    std::string mName;
    int32_t mCapacity;
    std::vector<QmxRtasMidiPacket> mPackets;
    int32_t mCount = 0;
};

/** The host MIDI transport of a client: four bytes, the client. The host's
    MIDI interface version gates which queries it answers. */
class CDirectMidiTransport
{
public:
    explicit CDirectMidiTransport (uint32_t client) noexcept : mClient (client) {}
    /** False when the host does not answer. */
    bool Read (QmxRtasTransportState& state) const;

private:
    uint32_t mClient;
};
static_assert (sizeof (CDirectMidiTransport) == 4);

//==============================================================================
/** The base of a plug-in's editor view: its rectangle and the host port it
    is attached to. The kit keeps one per process, on the host thread. */
class CCustomView
{
public:
    virtual ~CCustomView() = default;
    virtual void SetRect (const QmxRtasViewRect& rect) { mRect = rect; }
    const QmxRtasViewRect& GetRect() const noexcept { return mRect; }
    void SetPort (void* port) noexcept { mPort = port; }
    void* GetPort() const noexcept { return mPort; }
    /** The host asks the view to draw the area. */
    virtual void drawView (const QmxRtasViewRect& area) { (void) area; }

private:
    QmxRtasViewRect mRect {};
    void* mPort = nullptr;
};

//==============================================================================
class CEffectGroup;

/** The process base the MIDI and RTAS bases share: controls, chunks, stems,
    MIDI client and the host values. */
class CEffectProcess
{
public:
    CEffectProcess();
    virtual ~CEffectProcess();
    CEffectProcess (const CEffectProcess&) = delete;
    CEffectProcess& operator= (const CEffectProcess&) = delete;

    // The kit process interface: what a shell answers.
    virtual bool queryViewRect (QmxRtasViewRect& rect);
    virtual void attachViewPort (void* port);
    /** The chunk of a type, header included; the base answers its own control chunk. */
    virtual int32_t queryChunkSize (uint32_t chunkType, int32_t* size);
    virtual int32_t fillChunk (uint32_t chunkType, QmxRtasChunkHeader* chunk);
    virtual int32_t applyChunk (uint32_t chunkType, const QmxRtasChunkHeader* chunk);
    /** Writes the latency in samples when given somewhere to; 0, or an error. */
    virtual int32_t queryLatency (int32_t* samples);
    /** The host set a control (index from 1): the base control update runs. */
    virtual void applyControlValue (int32_t index, int32_t value);
    virtual CCustomView* createEditorView();
    // The kit effect process interface.
    virtual void initialiseEffect() {}
    /** What a host that checks the shell may read (RtasAbi.h QmxRtasProbe). */
    virtual bool probe (int32_t what, int32_t argument, double& value);
    /** What a host that checks the shell may ask: its processor suspended or resumed; false when it has none. */
    virtual bool suspend (bool on)
    {
        (void) on;
        return false;
    }

    /** The process's view, made through createEditorView when there is
        none yet; null when the shell gives none. */
    CCustomView* OpenCustomView();
    CCustomView* GetCustomView() const noexcept { return mView.get(); }
    /** Deletes the view. A shell whose view needs what it owns closes it
        in its own destructor, before those go. */
    void CloseCustomView();

    // Services for the shell.
    /** Takes the control (null is refused); its index, from 1. */
    int32_t AddControl (CPluginControl* control);
    void DefineMasterBypassControlIndex (int32_t index) noexcept { mMasterBypassIndex = index; }
    bool IsBypassed() const noexcept;
    /** The plug-in's side of a control change: records it and tells the host.
        It never calls applyControlValue back (no loop through the host). */
    void SetControlValue (int32_t index, int32_t value);
    void TouchControl (int32_t index);
    void ReleaseControl (int32_t index);
    /** The base control update: records a control's value and reports it to the host. */
    void UpdateControlValue (int32_t index, int32_t value);
    int32_t GetNumControls() const noexcept { return static_cast<int32_t> (mControls.size()); }
    CPluginControl* GetControl (int32_t index) const noexcept;

    void AddChunk (uint32_t chunkType, const char* name);

    /** Takes the stem (null is refused). */
    void AppendAuxOutputStem (CAOSInfo* stem);
    void AddAuxOutputChannels (int32_t count) noexcept { mAuxChannelTotal += count; }

    /** DAE's direct MIDI client registration: 0 on success. */
    int32_t RegisterDirectMidiClient();
    bool IsMidiClientRegistered() const noexcept { return mMidiClientRegistered; }
    void UnregisterDirectMidiClient();
    uint32_t GetMidiClient() const noexcept { return mMidiClient; }
    /** The effect type's name for the node, length-prefixed, at most maxLength characters. */
    void GetNodeName (unsigned char* name, int32_t maxLength) const;

    /** DAE's token dispatch (the view-resize token); 0 when the host took it. */
    int32_t DispatchToken (const QmxRtasResizeToken& token) const;
    /** DigiExt's ordinal 7: the window of a host port, or null. */
    static void* GetPortWindow (void* port);

    int32_t GetSampleRate() const noexcept;
    int32_t GetHardwareBufferSize() const noexcept { return mHardwareBufferSize; }
    int64_t GetRunningTime() const noexcept { return mRunningTime; }
    int32_t GetMidiInterfaceVersion() const noexcept { return mMidiInterfaceVersion; }
    int32_t GetFrameRateCode() const noexcept { return mFrameRateCode; }
    int32_t GetFrameOffset() const noexcept { return mFrameOffset; }
    uint32_t GetHostId() const noexcept { return mHostId; }
    CEffectGroup* GetProcessGroup() const noexcept { return mGroup; }

    // The host's side, through the routines.
    void bindToHost (CEffectGroup* group, uint32_t hostId, int32_t typeIndex) noexcept;
    void setHostValue (int32_t which, int64_t value) noexcept;
    void hostSetsControl (int32_t index, int32_t value);
    void describe (QmxRtasProcessInfo& info) const;
    int32_t describeMasterBypass (int32_t index) const noexcept { return index == mMasterBypassIndex ? 1 : 0; }
    const std::vector<std::unique_ptr<CAOSInfo>>& stems() const noexcept { return mStems; }
    virtual CEffectMIDIOtherBufferedNode* midiInputNode() const noexcept { return nullptr; }
    virtual CEffectMIDIRTASBufferedOutputNode* midiOutputNode() const noexcept { return nullptr; }
    virtual bool hasTransport() const noexcept { return false; }
    virtual void renderBlock (const float* const* inputs, float* const* outputs, int32_t frames);

private:
    struct Chunk
    {
        uint32_t type;
        std::string name;
    };
    std::vector<std::unique_ptr<CPluginControl>> mControls;
    std::vector<std::unique_ptr<CAOSInfo>> mStems;
    std::vector<Chunk> mChunks;
    std::unique_ptr<CCustomView> mView;
    int32_t mMasterBypassIndex = 0;
    int32_t mAuxChannelTotal = 0;
    bool mMidiClientRegistered = false;
    uint32_t mMidiClient = 0;
    CEffectGroup* mGroup = nullptr;
    int32_t mTypeIndex = 0;
    uint32_t mHostId = 0;
    int32_t mHardwareBufferSize = 1024;
    int64_t mRunningTime = 0;
    int32_t mMidiInterfaceVersion = 0;
    int32_t mFrameRateCode = 0;
    int32_t mFrameOffset = 0;
    int32_t mApplyControlValueCalls = 0;
    int32_t mApplyingControl = 0;
};

/** The base of a process with MIDI: answers the chunk "midi", the identity
    of the process's MIDI client, and passes other types to the process base. */
class CEffectProcessMIDI : public virtual CEffectProcess
{
public:
    int32_t queryChunkSize (uint32_t chunkType, int32_t* size) override;
    int32_t fillChunk (uint32_t chunkType, QmxRtasChunkHeader* chunk) override;
    int32_t applyChunk (uint32_t chunkType, const QmxRtasChunkHeader* chunk) override;
};

inline constexpr uint32_t kRtasMidiChunk = QMX_RTAS_FOURCC ('m', 'i', 'd', 'i');

/** The base of a process the host renders natively. */
class CEffectProcessRTAS : public virtual CEffectProcess
{
public:
    /** The audio thread's block: 2 inputs and the outputs, frames long. */
    virtual void renderHostBlock (const float* const* inputs, float* const* outputs, int32_t frames) = 0;
    void renderBlock (const float* const* inputs, float* const* outputs, int32_t frames) override
    {
        renderHostBlock (inputs, outputs, frames);
    }
};

//==============================================================================
/** One effect type of a group: codes, names, stems, gestalts and the creator of its processes. */
class CEffectType
{
public:
    using ProcessCreator = CEffectProcess* (*) ();

    virtual ~CEffectType() = default;

    void DefineTypeNames (const char* names) { mNames = names; }
    void DefineSampleRateSupport (int32_t code) noexcept { mSampleRateSupport = code; }
    void AddGestalt (int32_t code) { mGestalts.push_back (code); }
    void DefineStemFormats (int32_t inputFormat, int32_t inputChannels, int32_t outputFormat, int32_t outputChannels) noexcept;
    void DefineProcessCreator (ProcessCreator processCreator) noexcept { mCreator = processCreator; }

    uint32_t typeCode() const noexcept { return mTypeCode; }
    /** The name for a MIDI node: the first line of the type names, at most maxLength characters, length-prefixed. */
    void GetProcessName (unsigned char* name, int32_t maxLength) const;
    ProcessCreator creator() const noexcept { return mCreator; }
    void describe (QmxRtasEffectTypeInfo& info) const;

protected:
    CEffectType (uint32_t typeCode, uint32_t productCode, uint32_t categoryCode) noexcept
        : mTypeCode (typeCode), mProductCode (productCode), mCategoryCode (categoryCode) {}

private:
    uint32_t mTypeCode;
    uint32_t mProductCode;
    uint32_t mCategoryCode;
    std::string mNames;
    int32_t mSampleRateSupport = 0;
    std::vector<int32_t> mGestalts;
    int32_t mInputFormat = 0, mInputChannels = 0, mOutputFormat = 0, mOutputChannels = 0;
    ProcessCreator mCreator = nullptr;
};

class CEffectTypeRTAS : public CEffectType
{
public:
    CEffectTypeRTAS (uint32_t typeCode, uint32_t productCode, uint32_t categoryCode) noexcept
        : CEffectType (typeCode, productCode, categoryCode) {}
};

//==============================================================================
/** The plug-in group: who made it, its names, version, gestalts and effect types. */
class CEffectGroup
{
public:
    CEffectGroup();
    virtual ~CEffectGroup();
    CEffectGroup (const CEffectGroup&) = delete;
    CEffectGroup& operator= (const CEffectGroup&) = delete;

    /** The kit's initialisation: registers the effect types. */
    virtual void initialiseGroup();
    virtual void registerEffectTypes() {}
    /** The host's idle time, on the thread that creates the processes. */
    virtual void idle (int32_t milliseconds) { (void) milliseconds; }
    /** What a host that checks the shell may read of the whole plug-in. */
    virtual bool probe (int32_t what, int32_t argument, double& value)
    {
        (void) what; (void) argument; (void) value;
        return false;
    }

    void DefineManufacturerNamesAndID (const char* names, uint32_t code);
    void DefinePlugInNamesAndVersion (const char* names, uint32_t version);
    void AddGestalt (int32_t code) { mGestalts.push_back (code); }
    void AddEffectType (CEffectType* type);

    int32_t sampleRate() const noexcept { return mSampleRate; }
    void setSampleRate (int32_t rate) noexcept { mSampleRate = rate; }
    int32_t effectTypeCount() const noexcept { return static_cast<int32_t> (mTypes.size()); }
    CEffectType* effectType (int32_t index) const noexcept;
    void describe (QmxRtasGroupInfo& info) const;

private:
    std::string mManufacturerNames;
    uint32_t mManufacturerCode = 0;
    std::string mPlugInNames;
    uint32_t mVersion = 0;
    std::vector<int32_t> mGestalts;
    std::vector<std::unique_ptr<CEffectType>> mTypes;
    int32_t mSampleRate = 44100;
};

class CEffectGroupMIDI : public CEffectGroup
{
};

/** The shell's group creator, called by NewPlugIn; null when it cannot. */
CEffectGroup* makePlugInGroup();

/** The kit's failure switches (RtasAbi.h QmxRtasFailure), and the start of
    a process's creation, from which the switched creations count. */
void rtasKitSetFailure (int32_t which, int32_t argument) noexcept;
void rtasKitResetCreations() noexcept;
