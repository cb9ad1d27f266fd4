/*
 * Drives a plug-in library through its C entry points. The constructor loads it, opens it with a
 * table of callbacks and keeps the routine table it gets back, through which the other methods
 * call. The plug-in's calls come in through static functions, which find their host object by the
 * context pointer and record or answer them. Check loaded() before anything else, since the
 * methods use the entry and table pointers unchecked. One mutex guards reports and tokens; the
 * client lists, the transport and the conversion count have no lock.
 */
#include "RtasTestHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>

namespace rtashost
{

// The variables belong to the whole process and stay set after the object has gone, so the newest
// object decides the folders. A library has to be loaded after this to see them from its start.
TempFolders::TempFolders()
{
    // mkdtemp overwrites the six X's in place with characters that make the name unique, so it
    // needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "qmx-rtas-XXXXXX").string();
    if (::mkdtemp (pattern.data()) != nullptr)
        mRoot = pattern;
    ::setenv ("QMX_SETTINGS_DIR", (mRoot + "/settings").c_str(), 1);
    ::setenv ("QMX_TEMP_DIR", (mRoot + "/tmp").c_str(), 1);
    ::setenv ("QMX_LIBRARY_DIR", (mRoot + "/library").c_str(), 1);
}

TempFolders::~TempFolders()
{
    // The overload with an error code reports a failure instead of throwing, which a destructor
    // must not do.
    std::error_code ignored;
    // The root is empty only when mkdtemp failed, and then there is no folder to remove.
    if (! mRoot.empty())
        std::filesystem::remove_all (mRoot, ignored);
}

// mRoutines is set last, so loaded() is true only when each step has succeeded. A step that fails
// leaves its reason in mError and returns.
RtasTestHost::RtasTestHost (const std::string& path)
{
    mLibrary = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (mLibrary == nullptr)
    {
        mError = ::dlerror();
        return;
    }
    auto open = reinterpret_cast<QmxRtasOpenEntry> (::dlsym (mLibrary, "WinPlugInOpen"));
    mClose = reinterpret_cast<QmxRtasCloseEntry> (::dlsym (mLibrary, "WinPlugInClose"));
    mNewPlugIn = reinterpret_cast<QmxRtasNewPlugInEntry> (::dlsym (mLibrary, "NewPlugIn"));
    auto routines = reinterpret_cast<QmxRtasRoutinesEntry> (::dlsym (mLibrary, "_PI_GetRoutineDescriptor"));
    if (open == nullptr || mClose == nullptr || mNewPlugIn == nullptr || routines == nullptr)
    {
        mError = "an entry point is missing";
        return;
    }
    // The values are positional and must keep the field order of QmxRtasHostLibraries. The context
    // is this, which the callbacks cast back. The table is a member so that it lives as long as
    // the host, should the plug-in keep the pointer.
    mLibraries = { sizeof (QmxRtasHostLibraries), this, registerClient, unregisterClient, dispatchToken, portWindow,
                   pascalToCString, readTransport, controlChanged, controlTouched, controlReleased };
    if (const int32_t code = open (mLibrary, &mLibraries); code != QmxRtasOk)
    {
        mError = "WinPlugInOpen returned " + std::to_string (code);
        return;
    }
    const auto* table = routines();
    // The size is compared before any routine is used: a table with another layout would put the
    // wrong function behind a name.
    if (table == nullptr || table->size != sizeof (QmxRtasRoutines))
    {
        mError = "no routine table of this size";
        return;
    }
    mRoutines = table;
}

RtasTestHost::~RtasTestHost()
{
    // Closing comes before dlclose, because the close entry is code inside the library.
    if (mClose != nullptr)
        mClose();
    if (mLibrary != nullptr)
        ::dlclose (mLibrary);
}

int32_t RtasTestHost::newPlugIn()
{
    return mNewPlugIn();
}

// Host ids start at 1, and a refused creation uses one up too: after one refusal the next process
// gets 2.
int32_t RtasTestHost::createProcess (QmxRtasProcess*& process)
{
    process = nullptr;
    return mRoutines->createProcess (0, mNextHostId++, &process);
}

int32_t RtasTestHost::destroyProcess (QmxRtasProcess* process)
{
    return mRoutines->destroyProcess (process);
}

// NaN compares unequal to every number, so a refused probe cannot pass for a real value, not even
// 0.
double RtasTestHost::probe (QmxRtasProcess* process, int32_t what, int32_t argument)
{
    double value = 0.0;
    return mRoutines->probe (process, what, argument, &value) == QmxRtasOk ? value : std::nan ("");
}

// The code is dropped here and in the two queries below. The structure starts zeroed, so a call
// that writes nothing reads as zeros.
QmxRtasProcessInfo RtasTestHost::processInfo (QmxRtasProcess* process)
{
    QmxRtasProcessInfo info {};
    mRoutines->processInfo (process, &info);
    return info;
}

QmxRtasControlInfo RtasTestHost::controlInfo (QmxRtasProcess* process, int32_t index)
{
    QmxRtasControlInfo info {};
    mRoutines->controlInfo (process, index, &info);
    return info;
}

QmxRtasStemInfo RtasTestHost::stemInfo (QmxRtasProcess* process, int32_t index)
{
    QmxRtasStemInfo info {};
    mRoutines->stemInfo (process, index, &info);
    return info;
}

// With inPlace the plug-in reads its input from the very buffers it writes, as a host that reuses
// its buffers would have it.
std::vector<std::vector<float>> RtasTestHost::render (QmxRtasProcess* process, const std::vector<float>& left,
                                                      const std::vector<float>& right, bool inPlace)
{
    // The shorter input sets the block: 256 left and 200 right samples render 200 frames.
    const auto frames = std::min (left.size(), right.size());
    // No output starts silent: a channel the plug-in leaves alone comes back as 7.0, which a test
    // can tell from written zeros.
    std::vector<std::vector<float>> outputs (34, std::vector<float> (frames, 7.0f));
    std::vector<float*> outs;
    // The pointers stay good because outputs is not resized after this.
    for (auto& channel : outputs)
        outs.push_back (channel.data());
    const float* ins[] = { left.data(), right.data() };
    if (inPlace)
    {
        // The input pair lives in output channels 0 and 1.
        std::copy_n (left.begin(), frames, outputs[0].begin());
        std::copy_n (right.begin(), frames, outputs[1].begin());
        ins[0] = outs[0];
        ins[1] = outs[1];
    }
    mRoutines->render (process, ins, outs.data(), static_cast<int32_t> (frames));
    return outputs;
}

std::vector<unsigned char> RtasTestHost::chunk (QmxRtasProcess* process, uint32_t chunkType)
{
    int32_t size = 0;
    // A size too small for the header counts as a refusal, since the caller could not read the
    // header from it.
    if (mRoutines->chunkSize (process, chunkType, &size) != QmxRtasOk || size < static_cast<int32_t> (sizeof (QmxRtasChunkHeader)))
        return {};
    std::vector<unsigned char> bytes (static_cast<size_t> (size));
    if (mRoutines->getChunk (process, chunkType, reinterpret_cast<QmxRtasChunkHeader*> (bytes.data()), size) != QmxRtasOk)
        return {};
    return bytes;
}

// An empty vector still hands over a non-null pointer, with a size of 0.
int32_t RtasTestHost::setChunk (QmxRtasProcess* process, uint32_t chunkType, const std::vector<unsigned char>& bytes)
{
    // A copy of exactly the bytes held, so that reading past them is caught.
    std::unique_ptr<unsigned char[]> held (new unsigned char[bytes.size()]);
    std::copy (bytes.begin(), bytes.end(), held.get());
    return mRoutines->setChunk (process, chunkType, reinterpret_cast<const QmxRtasChunkHeader*> (held.get()),
                                static_cast<int32_t> (bytes.size()));
}

bool RtasTestHost::viewRect (QmxRtasProcess* process, QmxRtasViewRect& rect)
{
    rect = {};
    return mRoutines->viewRect (process, &rect) == QmxRtasOk;
}

// The copy is complete before the lock is released, so the caller can read it while another thread
// goes on reporting.
std::vector<ControlReport> RtasTestHost::reportsSoFar() const
{
    const std::lock_guard<std::mutex> lock (mReportsLock);
    return reports;
}

std::vector<QmxRtasResizeToken> RtasTestHost::tokensSoFar() const
{
    const std::lock_guard<std::mutex> lock (mReportsLock);
    return tokens;
}

void RtasTestHost::clearReports()
{
    const std::lock_guard<std::mutex> lock (mReportsLock);
    reports.clear();
    tokens.clear();
}

//==============================================================================
int32_t RtasTestHost::registerClient (void* context, uint32_t, uint32_t* client)
{
    auto& host = *static_cast<RtasTestHost*> (context);
    // The failure switch leaves *client untouched. Otherwise numbers run from 100: the first
    // client gets 100, the second 101.
    if (host.mFailMidiRegistration || client == nullptr)
        return -1;
    *client = host.mNextClient++;
    host.registeredClients.push_back (*client);
    return 0;
}

// Registered clients stay in their own list, so a test can compare the two lists to find one that
// was not given back.
void RtasTestHost::unregisterClient (void* context, uint32_t client)
{
    static_cast<RtasTestHost*> (context)->unregisteredClients.push_back (client);
}

int32_t RtasTestHost::dispatchToken (void* context, const QmxRtasResizeToken* token)
{
    if (token == nullptr)
        return -1;
    auto& host = *static_cast<RtasTestHost*> (context);
    const std::lock_guard<std::mutex> lock (host.mReportsLock);
    host.tokens.push_back (*token);
    return 0;
}

// The result is the X window id itself carried in a pointer's bits, not an address to read from.
void* RtasTestHost::portWindow (void*, void* port)
{
    return port != nullptr ? reinterpret_cast<void*> (static_cast<Port*> (port)->window) : nullptr;
}

// Converts in place. The bytes 3, A, b, c become A, b, c, 0, which takes no more room than before.
void RtasTestHost::pascalToCString (void* context, unsigned char* text)
{
    if (text == nullptr)
        return;
    ++static_cast<RtasTestHost*> (context)->pascalConversions;
    // Read before the move, which overwrites this byte. The two ranges overlap, hence memmove.
    const unsigned length = text[0];
    std::memmove (text, text + 1, length);
    text[length] = 0;
}

// Hands out the transport as it stands at the call, so a test sets it before the render it is
// meant for.
int32_t RtasTestHost::readTransport (void* context, uint32_t, QmxRtasTransportState* state)
{
    if (state == nullptr)
        return -1;
    *state = static_cast<RtasTestHost*> (context)->transport;
    return 0;
}

// May run on a rendering thread, so it locks. Touches and releases go into the same list with
// value 0, which keeps the order of all three kinds.
void RtasTestHost::controlChanged (void* context, uint32_t hostId, int32_t index, int32_t value)
{
    auto& host = *static_cast<RtasTestHost*> (context);
    const std::lock_guard<std::mutex> lock (host.mReportsLock);
    host.reports.push_back ({ ControlReport::Changed, hostId, index, value });
}

void RtasTestHost::controlTouched (void* context, uint32_t hostId, int32_t index)
{
    auto& host = *static_cast<RtasTestHost*> (context);
    const std::lock_guard<std::mutex> lock (host.mReportsLock);
    host.reports.push_back ({ ControlReport::Touched, hostId, index, 0 });
}

void RtasTestHost::controlReleased (void* context, uint32_t hostId, int32_t index)
{
    auto& host = *static_cast<RtasTestHost*> (context);
    const std::lock_guard<std::mutex> lock (host.mReportsLock);
    host.reports.push_back ({ ControlReport::Released, hostId, index, 0 });
}

} // namespace rtashost
