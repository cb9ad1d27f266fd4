/*
 * Gives plug-in shells their base classes for controls, output stems, MIDI nodes, processes,
 * effect types and groups, and links them to the host through its table of function pointers. A
 * change from the host enters at hostSetsControl, runs the virtual applyControlValue and ends in
 * UpdateControlValue, which stores the value and reports it; a change from the plug-in joins at
 * that last step. Saved state travels as chunks, and applying a control chunk goes through
 * hostSetsControl too. Where the host table or one of its entries is null, a service refuses or
 * does nothing. A process must be bound to its group and host id before its reports to the host
 * carry the right id.
 */
#include "platform/rtas/RtasKit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// The host's failure switches and the creations counted since the process
// now being made began (the host thread only).
int32_t gFailingControl = 0;
// Each switch holds the number of the creation that fails, counted from 1. After a reset the first
// creation already compares as 1, so a switch at 0 fails none.
int32_t gFailingStem = 0;
int32_t gControlsMade = 0;
int32_t gStemsMade = 0;

// The switched creation of a kind fails; every other one allocates.
void* allocateUnlessSwitched (std::size_t size, int32_t& made, int32_t failing) noexcept
{
    // The count rises before the comparison, and for the failed creation too. With failing at 2,
    // the first call allocates, the second returns null, and the third counts 3 and allocates
    // again.
    if (++made == failing)
        return nullptr;
    // The nothrow form is needed because this function and the operators that call it are
    // noexcept: an exception from a plain new would end the program.
    return ::operator new (size, std::nothrow);
}

// Copies at most maxLength bytes and adds a terminator after them, so the buffer needs maxLength +
// 1 bytes. "Bypass" with maxLength 3 writes "Byp" and a zero at to[3]. A null buffer or a negative
// length writes nothing.
void copyText (const std::string& from, char* to, int32_t maxLength)
{
    if (to == nullptr || maxLength < 0)
        return;
    const auto n = std::min (from.size(), static_cast<std::size_t> (maxLength));
    std::memcpy (to, from.data(), n);
    to[n] = 0;
}

// 63 characters leave the last of the 64 bytes for the terminator.
void copyText (const std::string& from, char (&to)[64]) { copyText (from, to, 63); }

// Writes a length byte and then the characters, with no terminator. The length has to fit one
// byte, hence the cap at 255; below that cap the buffer needs maxLength + 1 bytes.
void toPascal (const std::string& from, unsigned char* to, int32_t maxLength)
{
    if (to == nullptr || maxLength < 0)
        return;
    const auto n = std::min ({ from.size(), static_cast<std::size_t> (maxLength), std::size_t { 255 } });
    to[0] = static_cast<unsigned char> (n);
    std::memcpy (to + 1, from.data(), n);
}
} // namespace

// Only the counts start again; the switches keep their values, so a switch set beforehand applies
// to the process made next.
void rtasKitResetCreations() noexcept
{
    gControlsMade = 0;
    gStemsMade = 0;
}

// The argument is the number of the creation to fail, and 0 turns the switch off. A value of which
// that matches neither kind changes nothing.
void rtasKitSetFailure (int32_t which, int32_t argument) noexcept
{
    if (which == QmxRtasFailControlCreation)
        gFailingControl = argument;
    else if (which == QmxRtasFailStemCreation)
        gFailingStem = argument;
}

//==============================================================================
void* CPluginControl::operator new (std::size_t size, RtasFailableControl) noexcept
{
    // As this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor. Callers must therefore expect null; AddControl accepts it and
    // returns 0.
    return allocateUnlessSwitched (size, gControlsMade, gFailingControl);
}

// The language calls this form only when a constructor throws after the matching new above. An
// ordinary delete uses the class's plain operator delete, which frees the same kind of block.
void CPluginControl::operator delete (void* block, RtasFailableControl) noexcept
{
    ::operator delete (block);
}

CPluginControl_OnOff::CPluginControl_OnOff (uint32_t id, const char* names, bool defaultOn)
    : mId (id), mNames (names != nullptr ? names : ""), mDefault (defaultOn ? 1 : 0)
{
    // The control starts at its default. A later SetDefaultValue changes only the default and
    // leaves the current value as it is.
    SetValue (mDefault);
}

// The match is exact and case-sensitive: "on" and "1" give 1, while null, "On" or any other text
// gives 0.
int32_t CPluginControl_OnOff::GetValueFromText (const char* text) const
{
    if (text == nullptr)
        return 0;
    return std::strcmp (text, "on") == 0 || std::strcmp (text, "1") == 0 ? 1 : 0;
}

void CPluginControl_OnOff::GetNameOfLength (char* name, int32_t maxLength, int32_t) const
{
    // The longest of the names that fits, the first when none does.
    std::vector<std::string> names;
    // Splits the joined names at the line feeds. Even an empty string yields one empty name, so
    // names.front() below has something to refer to.
    std::size_t start = 0;
    for (;;)
    {
        const auto end = mNames.find ('\n', start);
        names.push_back (mNames.substr (start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The first name that fits in listed order is taken, so the names should be listed from
    // longest to shortest. For "Master Bypass", "Bypass", "Byp" and maxLength 8, the 13 characters
    // of the first do not fit and "Bypass" is written.
    for (const auto& candidate : names)
        if (static_cast<int32_t> (candidate.size()) <= maxLength)
            return copyText (candidate, name, maxLength);
    // Nothing fitted, so copyText cuts the first name to maxLength.
    copyText (names.front(), name, maxLength);
}

// Writes "on" for any value but 0; GetValueFromText turns both texts back into 1 and 0.
void CPluginControl_OnOff::GetValueString (char* text, int32_t maxLength, int32_t) const
{
    copyText (GetValue() != 0 ? "on" : "off", text, maxLength);
}

//==============================================================================
CAOSInfo::CAOSInfo (int32_t firstChannel, int32_t stemFormat, const char* name)
    : mFirstChannel (firstChannel), mStemFormat (stemFormat), mName (name != nullptr ? name : "")
{
}

void* CAOSInfo::operator new (std::size_t size, RtasFailableStem) noexcept
{
    // Stems have their own count and switch, so creating controls does not shift which stem fails.
    return allocateUnlessSwitched (size, gStemsMade, gFailingStem);
}

void CAOSInfo::operator delete (void* block, RtasFailableStem) noexcept
{
    ::operator delete (block);
}

//==============================================================================
CEffectMIDIOtherBufferedNode::CEffectMIDIOtherBufferedNode (uint32_t client, const char* name, QmxRtasMidiPacket* buffer,
                                                            int32_t capacity, int32_t lead)
    : mClient (client), mName (name != nullptr ? name : ""), mBuffer (buffer), mCapacity (std::max (capacity, 0)), mLead (lead)
{
    // The queue gets its full size here, so Queue only copies into existing slots and does not
    // allocate. mQueuedCount tells how many slots hold packets; it stays between 0 and mCapacity.
    mQueued.resize (static_cast<std::size_t> (mCapacity));
}

// A client of 0 is refused, and that is what a process holds until it has registered with the
// host.
int32_t CEffectMIDIOtherBufferedNode::Initialize()
{
    return mBuffer != nullptr && mClient != 0 ? QmxRtasOk : QmxRtasErrBadArgument;
}

// Hands over the whole queue at once, whatever the time and sample count given. The buffer passed
// to the constructor must have room for mCapacity packets, since that many may be copied.
int32_t CEffectMIDIOtherBufferedNode::FillBuffer (int64_t, int32_t)
{
    const int32_t n = mQueuedCount;
    if (mBuffer != nullptr && n > 0)
        std::memcpy (mBuffer, mQueued.data(), sizeof (QmxRtasMidiPacket) * static_cast<std::size_t> (n));
    mQueuedCount = 0;
    return n;
}

int32_t CEffectMIDIOtherBufferedNode::Queue (const QmxRtasMidiPacket* packets, int32_t count)
{
    if (packets == nullptr || count < 0)
        return 0;
    // Takes only what still fits. With capacity 8, 6 packets queued and 5 offered, 2 are taken and
    // 2 is returned; the other 3 remain the caller's to offer again.
    const int32_t n = std::min (count, mCapacity - mQueuedCount);
    std::copy (packets, packets + n, mQueued.begin() + mQueuedCount);
    mQueuedCount += n;
    return n;
}

CEffectMIDIRTASBufferedOutputNode::CEffectMIDIRTASBufferedOutputNode (uint32_t client, const char* name, int32_t capacity)
    : mClient (client), mName (name != nullptr ? name : ""), mCapacity (std::max (capacity, 0))
{
    // Sized in full at creation so that AppendPacket, which runs on the audio thread, only assigns
    // to a slot and does not allocate.
    mPackets.resize (static_cast<std::size_t> (mCapacity));
}

int32_t CEffectMIDIRTASBufferedOutputNode::Initialize()
{
    return mClient != 0 ? QmxRtasOk : QmxRtasErrBadArgument;
}

// A packet that finds the node full is not stored, and the earlier ones stay as they are. Room
// returns once Take has removed some.
bool CEffectMIDIRTASBufferedOutputNode::AppendPacket (const QmxRtasMidiPacket& packet) noexcept
{
    if (mCount >= mCapacity)
        return false;
    mPackets[static_cast<std::size_t> (mCount++)] = packet;
    return true;
}

int32_t CEffectMIDIRTASBufferedOutputNode::Take (QmxRtasMidiPacket* packets, int32_t capacity)
{
    if (packets == nullptr || capacity < 0)
        return 0;
    const int32_t n = std::min (capacity, mCount);
    std::copy (mPackets.begin(), mPackets.begin() + n, packets);
    // Moves what was not taken to the front, keeping its order. With 5 packets and a capacity of
    // 3, packets 0 to 2 go out, packets 3 and 4 move to slots 0 and 1, and mCount becomes 2.
    std::copy (mPackets.begin() + n, mPackets.begin() + mCount, mPackets.begin());
    mCount -= n;
    return n;
}

// True only when the host offers this query and answers it with 0; the state is to be used only
// then.
bool CDirectMidiTransport::Read (QmxRtasTransportState& state) const
{
    const auto* host = rtasHostLibraries();
    return host != nullptr && host->readTransport != nullptr && host->readTransport (host->context, mClient, &state) == 0;
}

//==============================================================================
CEffectProcess::CEffectProcess() = default;

// Both steps do nothing when the shell has already taken them. The parts of a derived class are
// gone by now, so neither step can reach an override in it.
CEffectProcess::~CEffectProcess()
{
    CloseCustomView();
    UnregisterDirectMidiClient();
}

bool CEffectProcess::queryViewRect (QmxRtasViewRect& rect)
{
    if (mView == nullptr)
        return false;
    rect = mView->GetRect();
    return true;
}

// The port is not remembered when there is no view, so the view has to be opened before the host
// attaches its port.
void CEffectProcess::attachViewPort (void* port)
{
    if (mView != nullptr)
        mView->SetPort (port);
}

CCustomView* CEffectProcess::OpenCustomView()
{
    // A view is made only when there is none, so repeated calls return the same one. If
    // createEditorView gives null, the next call tries again.
    if (mView == nullptr)
        mView.reset (createEditorView());
    return mView.get();
}

void CEffectProcess::CloseCustomView()
{
    // Out of the kit before its destructor runs: nothing reaches it there.
    const auto view = std::move (mView);
}

// The base reports no delay. A null pointer is accepted and still answers success.
int32_t CEffectProcess::queryLatency (int32_t* samples)
{
    if (samples != nullptr)
        *samples = 0;
    return QmxRtasOk;
}
CCustomView* CEffectProcess::createEditorView() { return nullptr; }
bool CEffectProcess::probe (int32_t, int32_t, double&) { return false; }

namespace
{
// The kit's own chunk: every control's id and value, in control order.
constexpr uint32_t kControlChunk = QMX_RTAS_FOURCC ('e', 'l', 'c', 'k');
// Four bytes of id followed by four bytes of value, both in the machine's own byte order.
constexpr std::size_t kControlRecord = 8;
} // namespace

// The size covers the header plus 8 bytes for each control, so 3 controls need the header and 24
// bytes. Any other type is refused, and a subclass has to answer it before passing the call on.
int32_t CEffectProcess::queryChunkSize (uint32_t chunkType, int32_t* size)
{
    if (size == nullptr)
        return QmxRtasErrBadArgument;
    if (chunkType != kControlChunk)
        return QmxRtasErrRefused;
    *size = static_cast<int32_t> (sizeof (QmxRtasChunkHeader) + kControlRecord * mControls.size());
    return QmxRtasOk;
}

// On entry chunk->size is the room the caller provides, and on return the size used. The needed
// size comes from the virtual queryChunkSize, so a subclass that answers a further type there must
// override this method as well, or the control records would be written under that type.
int32_t CEffectProcess::fillChunk (uint32_t chunkType, QmxRtasChunkHeader* chunk)
{
    int32_t size = 0;
    if (chunk == nullptr || queryChunkSize (chunkType, &size) != QmxRtasOk || chunk->size < size)
        return QmxRtasErrBadArgument;
    chunk->size = size;
    chunk->chunkType = chunkType;
    auto* data = reinterpret_cast<unsigned char*> (chunk + 1);
    for (const auto& control : mControls)
    {
        const uint32_t id = control->GetID();
        const int32_t value = control->GetValue();
        std::memcpy (data, &id, 4);
        std::memcpy (data + 4, &value, 4);
        data += kControlRecord;
    }
    return QmxRtasOk;
}

// Values find their controls by id and not by position, so a chunk still applies after the
// controls have been reordered. Ids that match no control are skipped, and controls without a
// record keep their value.
int32_t CEffectProcess::applyChunk (uint32_t chunkType, const QmxRtasChunkHeader* chunk)
{
    if (chunk == nullptr || chunkType != kControlChunk || chunk->size < static_cast<int32_t> (sizeof (QmxRtasChunkHeader)))
        return QmxRtasErrBadArgument;
    // The check above keeps the subtraction from going below zero. The division drops an
    // incomplete last record: 20 bytes after the header give 2 records, and the last 4 bytes are
    // ignored.
    const auto records = (static_cast<std::size_t> (chunk->size) - sizeof (QmxRtasChunkHeader)) / kControlRecord;
    const auto* data = reinterpret_cast<const unsigned char*> (chunk + 1);
    for (std::size_t r = 0; r < records; ++r, data += kControlRecord)
    {
        uint32_t id = 0;
        int32_t value = 0;
        std::memcpy (&id, data, 4);
        std::memcpy (&value, data + 4, 4);
        // The search goes on after a match, so controls that share an id all get the value. Going
        // through hostSetsControl runs the subclass's applyControlValue, and the + 1 turns the
        // position into a control index.
        for (std::size_t i = 0; i < mControls.size(); ++i)
            if (mControls[i]->GetID() == id)
                hostSetsControl (static_cast<int32_t> (i) + 1, value);
    }
    return QmxRtasOk;
}

// Adds one type, whose content is the 4-byte client number, and leaves the rest to the process
// base.
int32_t CEffectProcessMIDI::queryChunkSize (uint32_t chunkType, int32_t* size)
{
    if (chunkType != kRtasMidiChunk)
        return CEffectProcess::queryChunkSize (chunkType, size);
    if (size == nullptr)
        return QmxRtasErrBadArgument;
    *size = static_cast<int32_t> (sizeof (QmxRtasChunkHeader) + sizeof (uint32_t));
    return QmxRtasOk;
}

int32_t CEffectProcessMIDI::fillChunk (uint32_t chunkType, QmxRtasChunkHeader* chunk)
{
    if (chunkType != kRtasMidiChunk)
        return CEffectProcess::fillChunk (chunkType, chunk);
    int32_t size = 0;
    if (chunk == nullptr || queryChunkSize (chunkType, &size) != QmxRtasOk || chunk->size < size)
        return QmxRtasErrBadArgument;
    chunk->size = size;
    chunk->chunkType = chunkType;
    // This is 0 when no client was ever registered.
    const uint32_t client = GetMidiClient();
    std::memcpy (chunk + 1, &client, sizeof (client));
    return QmxRtasOk;
}

// The size must match exactly here, whereas the control chunk may hold any number of records.
int32_t CEffectProcessMIDI::applyChunk (uint32_t chunkType, const QmxRtasChunkHeader* chunk)
{
    if (chunkType != kRtasMidiChunk)
        return CEffectProcess::applyChunk (chunkType, chunk);
    // The client is the host's to give at registration; a saved one is only checked.
    if (chunk == nullptr || chunk->size != static_cast<int32_t> (sizeof (QmxRtasChunkHeader) + sizeof (uint32_t)))
        return QmxRtasErrBadArgument;
    return QmxRtasOk;
}

void CEffectProcess::applyControlValue (int32_t index, int32_t value)
{
    // The host hears the value the plug-in now holds; its report never comes
    // back here, so there is no loop.
    UpdateControlValue (index, value);
}

// The control is owned from the first line, so it is deleted if the list cannot grow. The size
// after adding is the new control's index: the third control gets 3, and 0 means none was added.
int32_t CEffectProcess::AddControl (CPluginControl* control)
{
    std::unique_ptr<CPluginControl> owned (control);
    if (owned == nullptr)
        return 0;
    mControls.push_back (std::move (owned));
    return GetNumControls();
}

// Indices run from 1 to the number of controls, and anything else gives null. That leaves 0 free
// to mean no control, as in the initial master bypass index.
CPluginControl* CEffectProcess::GetControl (int32_t index) const noexcept
{
    return index >= 1 && index <= GetNumControls() ? mControls[static_cast<std::size_t> (index - 1)].get() : nullptr;
}

// Without a master bypass control the answer is false. The value is atomic but the list of
// controls is not, so controls must be added before the audio thread starts asking.
bool CEffectProcess::IsBypassed() const noexcept
{
    const auto* bypass = GetControl (mMasterBypassIndex);
    return bypass != nullptr && bypass->GetValue() > 0;
}

void CEffectProcess::UpdateControlValue (int32_t index, int32_t value)
{
    auto* control = GetControl (index);
    if (control == nullptr)
        return;
    // The value is stored before the host is told, so a host that reads it back during the report
    // gets the new one. It is not checked with IsValueValid; that is up to the caller.
    control->SetValue (value);
    const auto* host = rtasHostLibraries();
    if (host != nullptr && host->controlChanged != nullptr)
        host->controlChanged (host->context, mHostId, index, value);
}

void CEffectProcess::SetControlValue (int32_t index, int32_t value)
{
    UpdateControlValue (index, value);
}

// Nothing is recorded here, so pairing each touch with a release is the caller's task. An index
// without a control is not reported.
void CEffectProcess::TouchControl (int32_t index)
{
    const auto* host = rtasHostLibraries();
    if (GetControl (index) != nullptr && host != nullptr && host->controlTouched != nullptr)
        host->controlTouched (host->context, mHostId, index);
}

void CEffectProcess::ReleaseControl (int32_t index)
{
    const auto* host = rtasHostLibraries();
    if (GetControl (index) != nullptr && host != nullptr && host->controlReleased != nullptr)
        host->controlReleased (host->context, mHostId, index);
}

void CEffectProcess::hostSetsControl (int32_t index, int32_t value)
{
    // A host that answers the change's report by setting the same control
    // again is not followed round.
    if (GetControl (index) == nullptr || mApplyingControl == index)
        return;
    // Counts only the changes that passed the check above; describe reports the total.
    ++mApplyControlValueCalls;
    // While control 1 is being applied, the host may set control 2. Putting the saved 1 back
    // afterwards keeps a repeat of control 1 refused until its own change is done.
    const int32_t outer = mApplyingControl;
    mApplyingControl = index;
    try
    {
        applyControlValue (index, value);
    }
    catch (...)
    {
        // Without this, an exception would leave the index in place and later host changes to that
        // control would be ignored.
        mApplyingControl = outer;
        throw;
    }
    mApplyingControl = outer;
}

void CEffectProcess::AddChunk (uint32_t chunkType, const char* name)
{
    // The first added chunk brings the kit's control chunk in ahead of it, so one call leaves two
    // entries. Without any call the list stays empty, though queryChunkSize still answers the
    // control type.
    if (mChunks.empty())
        mChunks.push_back ({ kControlChunk, "Control Settings" });
    mChunks.push_back ({ chunkType, name != nullptr ? name : "" });
}

// The process owns the stem from here on. Its channels are not added to the total;
// AddAuxOutputChannels does that separately.
void CEffectProcess::AppendAuxOutputStem (CAOSInfo* stem)
{
    std::unique_ptr<CAOSInfo> owned (stem);
    if (owned != nullptr)
        mStems.push_back (std::move (owned));
}

// A repeated call succeeds without asking the host again. The client is stored only when the host
// returns 0, so after a failure the call can be repeated.
int32_t CEffectProcess::RegisterDirectMidiClient()
{
    const auto* host = rtasHostLibraries();
    if (mMidiClientRegistered)
        return QmxRtasOk;
    if (host == nullptr || host->registerDirectMidiClient == nullptr)
        return QmxRtasErrRefused;
    uint32_t client = 0;
    const int32_t result = host->registerDirectMidiClient (host->context, mHostId, &client);
    if (result == 0)
    {
        mMidiClientRegistered = true;
        mMidiClient = client;
    }
    return result;
}

void CEffectProcess::UnregisterDirectMidiClient()
{
    if (! mMidiClientRegistered)
        return;
    // Cleared before the host is called, so a second call, such as the destructor's, does nothing.
    // The client number itself is kept, so IsMidiClientRegistered is what tells whether it is
    // still valid.
    mMidiClientRegistered = false;
    const auto* host = rtasHostLibraries();
    if (host != nullptr && host->unregisterDirectMidiClient != nullptr)
        host->unregisterDirectMidiClient (host->context, mMidiClient);
}

// Without a group or a matching effect type the name is empty: a single length byte of 0.
void CEffectProcess::GetNodeName (unsigned char* name, int32_t maxLength) const
{
    if (auto* type = mGroup != nullptr ? mGroup->effectType (mTypeIndex) : nullptr)
        type->GetProcessName (name, maxLength);
    else
        toPascal ({}, name, maxLength);
}

int32_t CEffectProcess::DispatchToken (const QmxRtasResizeToken& token) const
{
    const auto* host = rtasHostLibraries();
    if (host == nullptr || host->dispatchToken == nullptr)
        return QmxRtasErrRefused;
    return host->dispatchToken (host->context, &token);
}

void* CEffectProcess::GetPortWindow (void* port)
{
    const auto* host = rtasHostLibraries();
    return host != nullptr && host->portWindow != nullptr && port != nullptr ? host->portWindow (host->context, port)
                                                                             : nullptr;
}

int32_t CEffectProcess::GetSampleRate() const noexcept
{
    // The rate belongs to the group, so its processes share one value; an unbound process reports
    // the same 44100 that a group starts with.
    return mGroup != nullptr ? mGroup->sampleRate() : 44100;
}

// Until this has run the host id is 0 and there is no group, so a constructor cannot usefully
// register a MIDI client or report control changes. The group is not owned and must outlive its
// use here.
void CEffectProcess::bindToHost (CEffectGroup* group, uint32_t hostId, int32_t typeIndex) noexcept
{
    mGroup = group;
    mHostId = hostId;
    mTypeIndex = typeIndex;
}

void CEffectProcess::setHostValue (int32_t which, int64_t value) noexcept
{
    switch (which)
    {
        // Unlike the other values this one is stored in the group and so changes for all its
        // processes. An unbound process drops it.
        case QmxRtasSampleRate:
            if (mGroup != nullptr)
                mGroup->setSampleRate (static_cast<int32_t> (value));
            break;
        case QmxRtasHardwareBufferSize: mHardwareBufferSize = static_cast<int32_t> (value); break;
        case QmxRtasRunningTime: mRunningTime = value; break;
        case QmxRtasMidiInterfaceVersion: mMidiInterfaceVersion = static_cast<int32_t> (value); break;
        case QmxRtasFrameRateCode: mFrameRateCode = static_cast<int32_t> (value); break;
        case QmxRtasFrameOffset: mFrameOffset = static_cast<int32_t> (value); break;
        default: break;
    }
}

void CEffectProcess::describe (QmxRtasProcessInfo& info) const
{
    // Clearing first means that whatever is not filled in below, such as the fields of an absent
    // MIDI node, reads as 0.
    info = {};
    info.controlCount = GetNumControls();
    info.masterBypassIndex = mMasterBypassIndex;
    info.bypassed = IsBypassed() ? 1 : 0;
    info.stemCount = static_cast<int32_t> (mStems.size());
    info.auxChannelTotal = mAuxChannelTotal;
    info.midiClientRegistered = mMidiClientRegistered ? 1 : 0;
    if (const auto* in = midiInputNode())
    {
        info.hasMidiInputNode = 1;
        info.midiInputCapacity = in->capacity();
        info.midiInputLead = in->lead();
        copyText (in->name(), info.midiNodeName);
    }
    if (const auto* out = midiOutputNode())
    {
        info.hasMidiOutputNode = 1;
        info.midiOutputCapacity = out->capacity();
    }
    info.hasTransport = hasTransport() ? 1 : 0;
    // At most 4 types are reported, in the order they were added, with the control chunk first.
    info.chunkTypeCount = static_cast<int32_t> (std::min<std::size_t> (mChunks.size(), 4));
    for (int32_t i = 0; i < info.chunkTypeCount; ++i)
    {
        info.chunkTypes[i] = mChunks[static_cast<std::size_t> (i)].type;
        copyText (mChunks[static_cast<std::size_t> (i)].name, info.chunkNames[i], 31);
    }
    info.applyControlValueCalls = mApplyControlValueCalls;
}

// The base renders silence. The outputs array must have 34 entries, where null marks one to skip;
// CEffectProcessRTAS replaces this with the shell's own rendering.
void CEffectProcess::renderBlock (const float* const*, float* const* outputs, int32_t frames)
{
    for (int c = 0; c < 34; ++c)
        if (outputs[c] != nullptr)
            std::fill (outputs[c], outputs[c] + frames, 0.0f);
}

//==============================================================================
void CEffectType::DefineStemFormats (int32_t inputFormat, int32_t inputChannels, int32_t outputFormat,
                                     int32_t outputChannels) noexcept
{
    mInputFormat = inputFormat;
    mInputChannels = inputChannels;
    mOutputFormat = outputFormat;
    mOutputChannels = outputChannels;
}

void CEffectType::GetProcessName (unsigned char* name, int32_t maxLength) const
{
    // With no line feed, find gives npos and substr takes the whole string. "Synth\nSyn" yields
    // the length byte 5 and "Synth".
    toPascal (mNames.substr (0, mNames.find ('\n')), name, maxLength);
}

void CEffectType::describe (QmxRtasEffectTypeInfo& info) const
{
    info = {};
    info.typeCode = mTypeCode;
    info.productCode = mProductCode;
    info.categoryCode = mCategoryCode;
    // The names keep their line feeds here and are cut to 63 characters.
    copyText (mNames, info.names);
    info.sampleRateSupport = mSampleRateSupport;
    // At most 8 gestalts are reported; copy_n below relies on this limit.
    info.gestaltCount = static_cast<int32_t> (std::min<std::size_t> (mGestalts.size(), 8));
    std::copy_n (mGestalts.begin(), info.gestaltCount, info.gestalts);
    info.inputStemFormat = mInputFormat;
    info.inputChannels = mInputChannels;
    info.outputStemFormat = mOutputFormat;
    info.outputChannels = mOutputChannels;
}

//==============================================================================
CEffectGroup::CEffectGroup() = default;
CEffectGroup::~CEffectGroup() = default;

// Runs as a separate step after construction, because a virtual call from the base constructor
// would not reach the subclass's registerEffectTypes.
void CEffectGroup::initialiseGroup()
{
    registerEffectTypes();
}

void CEffectGroup::DefineManufacturerNamesAndID (const char* names, uint32_t code)
{
    mManufacturerNames = names != nullptr ? names : "";
    mManufacturerCode = code;
}

void CEffectGroup::DefinePlugInNamesAndVersion (const char* names, uint32_t version)
{
    mPlugInNames = names != nullptr ? names : "";
    mVersion = version;
}

// The group owns the type. The order of adding sets its index, which processes keep as their type
// index; null is ignored.
void CEffectGroup::AddEffectType (CEffectType* type)
{
    std::unique_ptr<CEffectType> owned (type);
    if (owned != nullptr)
        mTypes.push_back (std::move (owned));
}

// Counts from 0, unlike control indices, which count from 1.
CEffectType* CEffectGroup::effectType (int32_t index) const noexcept
{
    return index >= 0 && index < effectTypeCount() ? mTypes[static_cast<std::size_t> (index)].get() : nullptr;
}

void CEffectGroup::describe (QmxRtasGroupInfo& info) const
{
    info = {};
    copyText (mManufacturerNames, info.manufacturerNames);
    info.manufacturerCode = mManufacturerCode;
    copyText (mPlugInNames, info.plugInNames);
    info.version = mVersion;
    info.gestaltCount = static_cast<int32_t> (std::min<std::size_t> (mGestalts.size(), 8));
    std::copy_n (mGestalts.begin(), info.gestaltCount, info.gestalts);
}
