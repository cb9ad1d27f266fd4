// The plug-in library's entry points and the routines the host drives the
// group and its processes through. Every routine catches the kit's
// exception and returns its code; the host never sees a C++ exception.

#include "platform/rtas/RtasKit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
bool gOpen = false;
// A copy of the host's table, so the struct passed at opening need not outlive that call. The
// context inside it still belongs to the host.
QmxRtasHostLibraries gHost {};
void* gModule = nullptr;
CEffectGroup* gGroup = nullptr;
// Owns the processes. One is listed only once its initialisation succeeded, and being listed is
// what makes a handle valid.
std::vector<CEffectProcess*> gProcesses;

// Turns the host's opaque handle into a process by comparing addresses, so a stale or foreign
// pointer is not dereferenced. Null is never listed and therefore gives null as well.
CEffectProcess* live (QmxRtasProcess* process) noexcept
{
    auto* p = reinterpret_cast<CEffectProcess*> (process);
    return std::find (gProcesses.begin(), gProcesses.end(), p) != gProcesses.end() ? p : nullptr;
}

// Runs a routine's body and turns what it throws into a return code. The kit's own error keeps its
// code, a failed allocation becomes -7053 and anything else -7004. Since this is noexcept, an
// exception must not get past the last handler. Bodies with several returns cast each enumerator
// to int32_t, because a lambda's returns must all deduce the same type.
template <typename Call>
int32_t guarded (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (const CDAEError& error)
    {
        return error.code();
    }
    catch (const std::bad_alloc&)
    {
        return QmxRtasErrOutOfMemory;
    }
    catch (...)
    {
        return QmxRtasErrRefused;
    }
}

int32_t groupInfo (QmxRtasGroupInfo* info)
{
    if (gGroup == nullptr)
        return QmxRtasErrNoPlugIn;
    if (info == nullptr)
        return QmxRtasErrBadArgument;
    gGroup->describe (*info);
    return QmxRtasOk;
}

// Without a group the answer is a negative code, so a caller has to check the sign before using it
// as a count.
int32_t effectTypeCount()
{
    return gGroup != nullptr ? gGroup->effectTypeCount() : QmxRtasErrNoPlugIn;
}

int32_t effectTypeInfo (int32_t typeIndex, QmxRtasEffectTypeInfo* info)
{
    if (gGroup == nullptr)
        return QmxRtasErrNoPlugIn;
    auto* type = gGroup->effectType (typeIndex);
    if (type == nullptr || info == nullptr)
        return QmxRtasErrBadArgument;
    type->describe (*info);
    return QmxRtasOk;
}

// The handle is cleared before anything is made and set only after full success, so on failure
// past the argument checks the host holds null rather than a half-made process.
int32_t createProcess (int32_t typeIndex, uint32_t hostId, QmxRtasProcess** process)
{
    if (gGroup == nullptr)
        return QmxRtasErrNoPlugIn;
    auto* type = gGroup->effectType (typeIndex);
    if (type == nullptr || type->creator() == nullptr || process == nullptr)
        return QmxRtasErrBadArgument;
    *process = nullptr;
    return guarded ([&] {
        rtasKitResetCreations();
        CEffectProcess* made = type->creator()();
        if (made == nullptr)
            return static_cast<int32_t> (QmxRtasErrNoProcess);
        made->bindToHost (gGroup, hostId, typeIndex);
        try
        {
            made->initialiseEffect();
        }
        catch (...)
        {
            // The process is not in the list yet, so closing the library would not find it; it has
            // to be deleted here. Rethrowing lets guarded turn the cause into the returned code.
            delete made;
            throw;
        }
        gProcesses.push_back (made);
        *process = reinterpret_cast<QmxRtasProcess*> (made);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t destroyProcess (QmxRtasProcess* process)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    // The handle leaves the list before the object is destroyed, so a lookup during or after the
    // destructor no longer finds it.
    gProcesses.erase (std::find (gProcesses.begin(), gProcesses.end(), p));
    return guarded ([&] {
        delete p;
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t setHostValue (QmxRtasProcess* process, int32_t which, int64_t value)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    p->setHostValue (which, value);
    return QmxRtasOk;
}

int32_t processInfo (QmxRtasProcess* process, QmxRtasProcessInfo* info)
{
    auto* p = live (process);
    if (p == nullptr || info == nullptr)
        return QmxRtasErrBadArgument;
    p->describe (*info);
    return QmxRtasOk;
}

// An index without a control and a dead handle give the same error. The record is cleared before
// it is filled, so nothing from an earlier query stays in it.
int32_t controlInfo (QmxRtasProcess* process, int32_t index, QmxRtasControlInfo* info)
{
    auto* p = live (process);
    auto* control = p != nullptr ? p->GetControl (index) : nullptr;
    if (control == nullptr || info == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        *info = {};
        info->id = control->GetID();
        info->value = control->GetValue();
        info->defaultValue = control->GetDefaultValue();
        info->steps = control->GetNumSteps();
        info->automatable = control->IsAutomatable() ? 1 : 0;
        info->masterBypass = p->describeMasterBypass (index);
        info->displayQueries[0] = control->GetDisplayStyle();
        info->displayQueries[1] = control->GetDisplayPrecision();
        info->displayQueries[2] = control->GetDisplayScale();
        // Both texts are requested with length 31, while each field has 64 bytes.
        control->GetNameOfLength (info->name, 31, 0);
        control->GetValueString (info->valueText, 31, 0);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t setControlValue (QmxRtasProcess* process, int32_t index, int32_t value)
{
    auto* p = live (process);
    if (p == nullptr || p->GetControl (index) == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        p->hostSetsControl (index, value);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t controlValueFromText (QmxRtasProcess* process, int32_t index, const char* text, int32_t* value)
{
    auto* p = live (process);
    auto* control = p != nullptr ? p->GetControl (index) : nullptr;
    if (control == nullptr || value == nullptr)
        return QmxRtasErrBadArgument;
    // The value is stored only after the conversion returns, so a conversion that throws leaves
    // the caller's variable untouched.
    return guarded ([&] {
        *value = control->GetValueFromText (text);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t stemInfo (QmxRtasProcess* process, int32_t index, QmxRtasStemInfo* info)
{
    auto* p = live (process);
    // Stems count from 0, unlike controls: with three stems, 0 to 2 are accepted and 3 is refused.
    if (p == nullptr || info == nullptr || index < 0 || index >= static_cast<int32_t> (p->stems().size()))
        return QmxRtasErrBadArgument;
    const auto& stem = *p->stems()[static_cast<std::size_t> (index)];
    *info = {};
    info->firstChannel = stem.firstChannel();
    info->stemFormat = stem.stemFormat();
    info->channels = stem.channelCount();
    // A name longer than 63 bytes is cut: 70 bytes become 63. The last byte keeps the zero from
    // the clearing above, so the text is terminated.
    const auto n = std::min<std::size_t> (stem.name().size(), sizeof (info->name) - 1);
    std::memcpy (info->name, stem.name().data(), n);
    return QmxRtasOk;
}

int32_t render (QmxRtasProcess* process, const float* const* inputs, float* const* outputs, int32_t frames)
{
    auto* p = live (process);
    // Zero frames are allowed and still reach the process; only a negative count is refused.
    if (p == nullptr || inputs == nullptr || outputs == nullptr || frames < 0)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        p->renderBlock (inputs, outputs, frames);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

// A dead handle and a process without an input node both answer refused, not bad argument.
// Otherwise the result is the node's count, so callers tell the two apart by sign. takeMidiOutput
// follows the same rule.
int32_t queueMidiInput (QmxRtasProcess* process, const QmxRtasMidiPacket* packets, int32_t count)
{
    auto* p = live (process);
    auto* node = p != nullptr ? p->midiInputNode() : nullptr;
    return node != nullptr ? node->Queue (packets, count) : QmxRtasErrRefused;
}

int32_t takeMidiOutput (QmxRtasProcess* process, QmxRtasMidiPacket* packets, int32_t capacity)
{
    auto* p = live (process);
    auto* node = p != nullptr ? p->midiOutputNode() : nullptr;
    return node != nullptr ? node->Take (packets, capacity) : QmxRtasErrRefused;
}

int32_t chunkSize (QmxRtasProcess* process, uint32_t chunkType, int32_t* size)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] { return p->queryChunkSize (chunkType, size); });
}

int32_t getChunk (QmxRtasProcess* process, uint32_t chunkType, QmxRtasChunkHeader* chunk, int32_t size)
{
    auto* p = live (process);
    if (p == nullptr || chunk == nullptr || size < static_cast<int32_t> (sizeof (QmxRtasChunkHeader)))
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        std::memset (chunk, 0, sizeof (QmxRtasChunkHeader));
        // fillChunk receives no separate length, so the size field is how it can learn the room
        // behind the pointer. It includes the header: 100 bytes of data need 156. Only the header
        // is cleared here; the data bytes are left to fillChunk.
        chunk->size = size;
        return p->fillChunk (chunkType, chunk);
    });
}

// The smallest accepted chunk is a bare header of 56 bytes whose size field says 56. With 156
// bytes held and a field of 200, the call is refused before the process sees the chunk.
int32_t setChunk (QmxRtasProcess* process, uint32_t chunkType, const QmxRtasChunkHeader* chunk, int32_t size)
{
    auto* p = live (process);
    // The header must be there, and its size field must name exactly the
    // bytes the host holds: a truncated chunk would be read past its end.
    if (p == nullptr || chunk == nullptr || size < static_cast<int32_t> (sizeof (QmxRtasChunkHeader))
        || chunk->size != size)
        return QmxRtasErrBadArgument;
    return guarded ([&] { return p->applyChunk (chunkType, chunk); });
}

int32_t idle (int32_t milliseconds)
{
    if (gGroup == nullptr)
        return QmxRtasErrNoPlugIn;
    return guarded ([&] {
        gGroup->idle (milliseconds);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t probe (QmxRtasProcess* process, int32_t what, int32_t argument, double* value)
{
    if (value == nullptr)
        return QmxRtasErrBadArgument;
    // A null process addresses the group instead. A handle that is not null but no longer live is
    // refused and does not fall back to the group.
    if (process == nullptr)
        return gGroup != nullptr && gGroup->probe (what, argument, *value) ? QmxRtasOk : QmxRtasErrRefused;
    auto* p = live (process);
    return p != nullptr && p->probe (what, argument, *value) ? QmxRtasOk : QmxRtasErrRefused;
}

// Needs neither an open library nor a group, and answers 0 whatever switch is named.
int32_t setFailure (int32_t which, int32_t argument)
{
    rtasKitSetFailure (which, argument);
    return QmxRtasOk;
}

int32_t suspend (QmxRtasProcess* process, int32_t on)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] { return p->suspend (on != 0) ? static_cast<int32_t> (QmxRtasOk) : static_cast<int32_t> (QmxRtasErrRefused); });
}

int32_t viewRect (QmxRtasProcess* process, QmxRtasViewRect* rect)
{
    auto* p = live (process);
    if (p == nullptr || rect == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        if (p->OpenCustomView() == nullptr)
            return static_cast<int32_t> (QmxRtasErrRefused);
        // Filled locally first, so the caller's rectangle stays unchanged when the view cannot
        // answer.
        QmxRtasViewRect answer {};
        if (! p->queryViewRect (answer))
            return static_cast<int32_t> (QmxRtasErrRefused);
        *rect = answer;
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t attachView (QmxRtasProcess* process, void* port)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        // A null port only detaches, so no view is made just to be taken out of its port.
        if (port != nullptr && p->OpenCustomView() == nullptr)
            return static_cast<int32_t> (QmxRtasErrRefused);
        p->attachViewPort (port);
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t drawView (QmxRtasProcess* process)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        // Asks for the existing view rather than opening one: drawing before viewRect or
        // attachView has made a view is refused.
        auto* view = p->GetCustomView();
        if (view == nullptr)
            return static_cast<int32_t> (QmxRtasErrRefused);
        view->drawView (view->GetRect());
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t closeView (QmxRtasProcess* process)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] {
        p->CloseCustomView();
        return static_cast<int32_t> (QmxRtasOk);
    });
}

int32_t latency (QmxRtasProcess* process, int32_t* samples)
{
    auto* p = live (process);
    if (p == nullptr)
        return QmxRtasErrBadArgument;
    return guarded ([&] { return p->queryLatency (samples); });
}

// The entries are matched to the fields of QmxRtasRoutines by position, so both must keep the same
// order. Some neighbours, such as drawView and closeView, share a signature, and swapping them
// would still compile.
const QmxRtasRoutines kRoutines {
    sizeof (QmxRtasRoutines), groupInfo, effectTypeCount, effectTypeInfo, createProcess, destroyProcess,
    setHostValue, processInfo, controlInfo, setControlValue, controlValueFromText, stemInfo, render, queueMidiInput, takeMidiOutput,
    chunkSize, getChunk, setChunk, idle, probe, setFailure, suspend, viewRect, attachView, drawView, closeView, latency
};

// Deletes the processes newest first and the group last, because each process was bound to that
// group when it was made. Each one is taken off the list before its deletion, so the loop always
// advances.
void closeEverything() noexcept
{
    while (! gProcesses.empty())
    {
        auto* p = gProcesses.back();
        gProcesses.pop_back();
        guarded ([&] {
            delete p;
            return static_cast<int32_t> (QmxRtasOk);
        });
    }
    guarded ([&] {
        delete gGroup;
        return static_cast<int32_t> (QmxRtasOk);
    });
    gGroup = nullptr;
}
} // namespace

// Null before opening and after closing. The pointer leads to the one global copy, which closing
// clears, so it should be fetched again rather than kept.
const QmxRtasHostLibraries* rtasHostLibraries() noexcept { return gOpen ? &gHost : nullptr; }
void* rtasModuleHandle() noexcept { return gModule; }

extern "C" {

int32_t WinPlugInOpen (void* moduleHandle, const QmxRtasHostLibraries* libraries)
{
    // The size must match exactly: a host built with a different table layout is refused before
    // any function pointer is read.
    if (libraries == nullptr || libraries->size != sizeof (QmxRtasHostLibraries))
        return QmxRtasErrBadArgument;
    gHost = *libraries;
    gModule = moduleHandle;
    gOpen = true;
    return QmxRtasOk;
}

int32_t WinPlugInClose (void)
{
    // Comes first, while the library still counts as open, so destructors can still get the host
    // libraries through rtasHostLibraries, for instance to unregister a MIDI client.
    closeEverything();
    gOpen = false;
    gHost = {};
    gModule = nullptr;
    // Control and stem numbers start at 1, so argument 0 names none of them, and a switch set in
    // this session does not carry over to the next opening.
    rtasKitSetFailure (QmxRtasFailControlCreation, 0);
    rtasKitSetFailure (QmxRtasFailStemCreation, 0);
    return QmxRtasOk;
}

int32_t NewPlugIn (void)
{
    if (! gOpen)
        return QmxRtasErrNoPlugIn;
    // There is one group per opening; asking again succeeds and keeps the existing one.
    if (gGroup != nullptr)
        return QmxRtasOk;
    return guarded ([&] {
        CEffectGroup* group = makePlugInGroup();
        if (group == nullptr)
            return static_cast<int32_t> (QmxRtasErrNoPlugIn);
        gGroup = group;
        try
        {
            group->initialiseGroup();
        }
        catch (...)
        {
            // The group was published before its initialisation, so the pointer is withdrawn
            // before the deletion. The routines then answer that there is no plug-in, and a later
            // call can try again.
            gGroup = nullptr;
            delete group;
            throw;
        }
        return static_cast<int32_t> (QmxRtasOk);
    });
}

// The table is constant and can be read before the library is opened; until a group exists,
// routines that need one answer with an error code.
const QmxRtasRoutines* _PI_GetRoutineDescriptor (void)
{
    return &kRoutines;
}

} // extern "C"
